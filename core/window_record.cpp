/*
 * Owns the four window records and their ids. CreateWindowRecords allocates any record that is
 * missing and marks every id -1, and FreeWindowRecords deletes all four and marks the ids again.
 * InitWindowRecord derives a record's rectangle, header and name from mWidth, mHeight and a title,
 * so the size must be set before it runs.
 */
#include "core/window_record.h"

#include <cstring>
#include <new>

#include "base/sjis.h"
#include "core/frame_state.h"
#include "core/reset_for_tests.h"

std::array<WindowRecord*, kWindowCount> g_Windows{};
std::array<int32_t, kWindowCount> g_WindowIds{-1, -1, -1, -1};
uint8_t g_CloseRequested = 0;
const StartValues kStart(CoreStartValues(), g_WindowIds, g_CloseRequested);

WindowRecord::WindowRecord(int index) : mIndex(index) {
  g_MouseMoved = 0;
  g_WheelDelta = 0;
}

int CreateWindowRecords() {
  for (int i = 0; i < kWindowCount; ++i) {
    if (!g_Windows[i]) {
      // A failed allocation returns -1 at once: the records allocated so far stay, and the later
      // ids keep their values.
      g_Windows[i] = new (std::nothrow) WindowRecord(i);
      if (!g_Windows[i]) return -1;
    }
    g_WindowIds[i] = -1;
  }
  return 0;
}

void FreeWindowRecords() {
  for (WindowRecord*& w : g_Windows) {
    delete w;
    w = nullptr;
  }
  g_WindowIds = {-1, -1, -1, -1};
}

void InitWindowRecord(WindowRecord& r, const char* title) {
  std::memset(r.mSizedBlock, 0, sizeof r.mSizedBlock);
  r.mSizedBlock[0] = 100;
  r.mRect[0] = 0;
  r.mRect[1] = 0;
  r.mRect[2] = r.mWidth;
  r.mRect[3] = r.mHeight;
  r.mBitmapInfo = PresentHeader{};
  r.mBitmapInfo.width = r.mWidth;
  r.mBitmapInfo.height = r.mHeight;
  std::string t = title ? title : "";
  // The title is cut at a Shift-JIS character boundary so that it fits mName together with its
  // NUL, at most 262 bytes.
  t.resize(SjisCutLength(t, sizeof r.mName - 1));
  CopyTextBounded(r.mName, sizeof r.mName, t);
  if (r.mIndex != 0) r.mShowAtStart = 1;
  r.mOpacityValue = 256;
  r.mCloseMode = 1;
  r.mCanMinimize = 1;
  r.mCanMaximize = r.mIndex == 0 ? 1 : 0;
  r.mWakeOnMove = r.mWakeOnButton = r.mWakeOnWheel = 1;
}
