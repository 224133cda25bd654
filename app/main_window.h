// The main window, the sub-windows and the helper window, and the window procedure with its message handlers:
// close modes and the quit question, activation, mouse, keyboard and wheel input, dropped files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/window_state.h"
#include "platform/window.h"

struct WindowRecord;

// Creates the window of a record (window 0 or a sub-window) with the class name and title (Shift-JIS): its style
// from the configuration, its client area of the logical size (limited to the work area, centred), hidden until
// shown; then its screen layer. 1 on success, 0 on failure.
int CreateMainWindow(WindowRecord& record, const char* className, const std::string& title);
// Destroys every window of the records and the helper window (shutdown).
void DestroyMainWindow();
// The helper window "qvMncl" that carries the menu bar in full screen.
void CreateHelperWindow();

// The class procedure of every record's window, and the helper window's.
int64_t MainWindowProc(plat::WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam);
int64_t HelperWindowProc(plat::WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t lParam);
// One message for a record's window; unhandled messages get the default handling.
int64_t HandleWindowMessage(WindowRecord& record, uint32_t message, uint64_t wParam, int64_t lParam);
// WM_SYSCOMMAND: the system menu, the close box and the minimise, maximise and restore boxes.
int64_t OnSysCommand(WindowRecord& record, uint32_t command);
// What the close box does for a window record, by its close mode.
void HandleCloseRequest(WindowRecord& record);
// WM_DROPFILES: replaces the dropped-file list by the names of the drop.
void OnDropFiles(uint64_t drop);

// Small services for the window command.
int MoveWindowTo(plat::WindowHandle window, int x, int y);
uint32_t GetWindowStyle(plat::WindowHandle window);
int SetWindowStyle(plat::WindowHandle window, uint32_t style);
// `after`: kZOrderTop, kZOrderBottom, kZOrderTopmost, kZOrderNotTopmost, or a window to stand behind.
enum : int64_t { kZOrderTop = 0, kZOrderBottom = 1, kZOrderTopmost = -1, kZOrderNotTopmost = -2 };
int SetWindowZOrder(plat::WindowHandle window, int64_t after);
// Puts the window directly behind `front`; -1 when the system cannot.
int SetWindowBehind(plat::WindowHandle window, plat::WindowHandle front);
// Flashes the task-bar entry; -1 when the system cannot.
int FlashMainWindow(plat::WindowHandle window, int count, int timeoutMs);
struct LayerRecord;
// Gives the window the shape of a layer's opaque pixels; -1 on failure.
int SetWindowShape(plat::WindowHandle window, const LayerRecord* layer);
