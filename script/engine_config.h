// The compiled engine configuration qvbin\qvcfg.qbn: screen size, start-up options, the extension candidate lists of
// the file lookup and the window title. LoadEngineConfig reads it early in start-up, before the main window exists.
#pragma once

#include <cstdint>
#include <span>
#include <string>

extern uint8_t g_ThreadedFrameMode;  // the frame tick runs on its own thread
extern std::string g_WindowTitle;    // Shift-JIS; a single blank when the configuration gives none
extern uint8_t g_SoundMode;          // sound is on
// The configuration also sets g_WindowResizable (offset 64), g_WindowFrameOption (the engine option byte at 68) and
// g_BlockScreenSaver (the one at 72) of the window layer.
// The screen texture size: the smallest of 256, 512, 1024, 2048 not below the screen side, else 4096. A non-zero
// value set before the configuration is read is kept.
extern int32_t g_ScreenTextureWidth, g_ScreenTextureHeight;

// Reads qvbin\qvcfg.qbn. 0, or -1 after a report (the file is missing, cut short, or breaks a rule).
int LoadEngineConfig();
// The same on bytes in memory (the configuration file's content).
int ParseEngineConfig(std::span<const uint8_t> file);
