#include "app/main_window.h"

#include "app/errors.h"
#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/window_record.h"
#include "platform/backend.h"
#include "platform/instance_lock.h"
#include "platform/sync.h"
#include "platform/text_convert.h"
#include "script/engine_config.h"

namespace {
std::string g_mainClassName;

WindowRecord* RecordOf(plat::WindowHandle hwnd) {
  for (WindowRecord* w : g_Windows)
    if (w && w->mWindow == hwnd) return w;
  return nullptr;
}
}  // namespace

void HandleCloseRequest(WindowRecord& record) {
  switch (record.mCloseMode) {
    case 0:
      g_CloseRequested = 1;
      return;
    case 1: {
      g_FramePaused = 1;
      HookRequestCursorShowForDialog();
      int answer = ShowMessageBoxFlags(plat::SjisToUtf8(g_WindowTitle).c_str(),
                                       plat::MB_YESNO | plat::MB_ICONINFORMATION, "終了します。よろしいですか？");
      g_FramePaused = 0;
      if (answer != plat::IDYES) return;
      SetAbortAll();
      plat::DestroyWindow(record.mWindow);
      return;
    }
    case 2:
      SetAbortAll();
      plat::DestroyWindow(record.mWindow);
      return;
    default:
      plat::DestroyWindow(record.mWindow);
      return;
  }
}

int64_t MainWindowProc(plat::WindowHandle hwnd, uint32_t message, uint64_t wParam, int64_t) {
  WindowRecord* record = RecordOf(hwnd);
  switch (message) {
    case plat::WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == plat::SC_CLOSE && record) HandleCloseRequest(*record);
      return 0;
    case plat::WM_CLOSE:
      if (record) HandleCloseRequest(*record);
      return 0;
    case plat::WM_ACTIVATE:
      if (record) record->mActive = (wParam & 0xFFFF) != plat::WA_INACTIVE ? 1 : 0;
      return 0;
    case plat::WM_DESTROY:
      if (record) {
        g_WindowIds[record->mIndex] = -1;
        record->mWindow = 0;
        if (record->mIndex == 0) {
          plat::UnpublishWindowClass(g_mainClassName);
          plat::PostQuitMessage(0);
        }
      }
      return 0;
    default:
      return 0;
  }
}

int CreateMainWindow(WindowRecord& record, const char* className, const std::string& title) {
  plat::WindowDesc d;
  d.className = className;
  d.title = title;
  d.width = record.mWidth;
  d.height = record.mHeight;
  d.visible = false;
  d.proc = MainWindowProc;
  plat::WindowHandle h = plat::CreateWindow(d);
  if (!h) return 0;
  record.mWindow = h;
  record.mClassRegistered = 1;
  record.mActive = 1;
  g_mainClassName = className;
  plat::PublishWindowClass(g_mainClassName);
  if (record.mShowAtStart) plat::ShowWindow(h, true);
  return 1;
}

void DestroyMainWindow() {
  WindowRecord* w0 = g_Windows[0];
  if (w0 && w0->mWindow) plat::DestroyWindow(w0->mWindow);
}
