// The one Flash window of the scripts. No SWF player exists here: the host window is a record (its handle and its
// rectangle on the screen), never a native window, and the control cannot be created, so every question to it
// answers 0.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

struct FlashHost {
  uint32_t window = 0;  // the host window's handle; 0 when none
  uint8_t active = 0;   // 1 once a play was asked for, until the window is destroyed
  int32_t totalFrames = 0;
  int32_t userValue = 0;                        // kept for the scripts
  int32_t x = 0, y = 0, width = 0, height = 0;  // window 0's logical coordinates
  plat::ScreenRect placed;                      // where the host window stands in window 0's client area
};

extern FlashHost g_FlashHost;
extern std::string g_FlashMovieName;  // Shift-JIS, lower-cased, '\'-separated

// The control host. Creating a control needs the system's control-hosting library, which does not exist here:
// the first call in a run says so; every call gives 0 (no control, total frames 0).
int32_t CreateFlashControl(uint32_t hostWindow, const std::u16string& moviePath);
void ReleaseFlashControl();
int32_t GetFlashCurrentFrame();
int32_t IsFlashPlaying();
int32_t GetFlashVariable(const char* name);
// Takes the host window down (shutdown and slot 23).
void DestroyFlashHostWindow();
// Moves the host window (the display-mode code places it over the picture).
void MoveFlashHostWindow(const plat::ScreenRect& placed);
// No host window, no movie, handles counting from 1 and the missing-library message not yet shown.
void ResetFlashForTests();
