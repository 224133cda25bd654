// What the window procedure writes for the scripts, and the options of the engine configuration that shape the
// windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

// State the window procedure writes for the scripts.
extern uint8_t g_LastMouseButton;                // 1 left, 2 right, 4 middle
extern int32_t g_LastCommandId;                  // the last menu or system command id
extern uint8_t g_WindowNoteMinimize;             // window index + 1 of the last minimise request
extern uint8_t g_WindowNoteMaximize;             // window index + 1 of the last maximise request
extern uint8_t g_WindowNoteDoubleClick;          // window index + 1 of the last swallowed caption double click
extern std::vector<std::string> g_DroppedFiles;  // Shift-JIS, '\'-separated; folders end in '\' (g_MainLock)
extern int32_t g_DroppedFileCount;
extern uint8_t g_HoldOnWindowEvents;  // the scripts asked the window events to hold the program
// Options of the engine configuration that shape the windows.
extern uint8_t g_WindowFrameOption;  // 1: window 0 has a frame; 0: a pop-up window without border
extern uint8_t g_HoldWhileMoving;    // dragging the caption holds the program like the inactive pause
extern uint8_t g_BlockScreenSaver;   // the screen saver may not start while the program runs
extern plat::WindowHandle g_HelperWindow;
extern plat::ScreenRect g_SavedWindowRect;  // the window rectangle before a maximise changed the frame

constexpr int kSysCommandResetWindowSize = 30001;  // "ウィンドウサイズ初期化" of the system menu
constexpr size_t kDroppedNameMax = 520;            // longest dropped name kept (its buffer holds 521 bytes)
constexpr size_t kDroppedFilesMax = 65536;
