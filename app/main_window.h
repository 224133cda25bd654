// The main window and its window procedure.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

struct WindowRecord;

// Creates window 0 with the class name and title (Shift-JIS); 1 on success, 0 on failure.
int CreateMainWindow(WindowRecord& record, const char* className, const std::string& title);
void DestroyMainWindow();
int64_t MainWindowProc(plat::WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam);
// What the close box does for a window record, by its close mode.
void HandleCloseRequest(WindowRecord& record);
