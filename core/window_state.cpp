/*
 * Defines the window-procedure results and the window options with their starting values. No mouse
 * button, command, note or dropped file is recorded yet, and there is no hold on window events.
 * Window 0 is framed, and neither holding while moving nor screen-saver blocking is on.
 */
#include "core/window_state.h"

#include "core/reset_for_tests.h"

uint8_t g_LastMouseButton = 0;
int32_t g_LastCommandId = 0;
uint8_t g_WindowNoteMinimize = 0;
uint8_t g_WindowNoteMaximize = 0;
uint8_t g_WindowNoteDoubleClick = 0;
std::vector<std::string> g_DroppedFiles;
int32_t g_DroppedFileCount = 0;
uint8_t g_HoldOnWindowEvents = 0;
uint8_t g_WindowFrameOption = 1;
uint8_t g_HoldWhileMoving = 0;
uint8_t g_BlockScreenSaver = 0;
plat::WindowHandle g_HelperWindow = 0;
plat::ScreenRect g_SavedWindowRect;
const StartValues kStart(CoreStartValues(), g_LastMouseButton, g_LastCommandId, g_WindowNoteMinimize,
                         g_WindowNoteMaximize, g_WindowNoteDoubleClick, g_DroppedFiles, g_DroppedFileCount,
                         g_HoldOnWindowEvents, g_WindowFrameOption, g_HoldWhileMoving, g_BlockScreenSaver,
                         g_HelperWindow, g_SavedWindowRect);
