// The four window records: window 0 is the main window, 1 to 3 the sub-windows of the window command.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/window.h"

struct ObjectNode;
struct LayerRecord;

// The presentation header of a window: the size of the picture handed to the screen.
struct PresentHeader {
  int32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  int16_t planes = 1;
  int16_t bitCount = 32;
};

struct WindowRecord {
  explicit WindowRecord(int index);

  int32_t mIndex = 0;
  int32_t mScreenX = 0, mScreenY = 0;
  int32_t mWidth = 0, mHeight = 0;  // logical screen size
  int32_t mOpacityValue = 256;
  uint8_t mShowAtStart = 0;
  uint8_t mClassRegistered = 0;
  uint8_t mCloseMode = 1;
  uint8_t mCanMaximize = 0;
  uint8_t mCanMinimize = 1;
  char mName[263] = {};
  ObjectNode* mSceneNode = nullptr;
  LayerRecord* mScreenLayer = nullptr;
  char mMenuPath[260] = {};  // a resolved menu path, whole
  uint8_t mPresented = 0;
  uint8_t mSizedBlock[100] = {};
  int32_t mRect[4] = {0, 0, 0, 0};
  plat::WindowHandle mWindow = 0;
  std::atomic<uint8_t> mActive{0};  // read by the sound thread's pause rule
  int32_t mCursorX = 0, mCursorY = 0;
  uint8_t mOutside = 1, mOutsideFar = 1;
  uint8_t mWakeOnMove = 1, mWakeOnButton = 1, mWakeOnWheel = 1;
  std::atomic<uint8_t> mHideTimerOn{0};  // an error report on any thread stops it
  uint32_t mHideTimerStart = 0;
  PresentHeader mBitmapInfo;
};

constexpr int kWindowCount = 4;
extern std::array<WindowRecord*, kWindowCount> g_Windows;
extern std::array<int32_t, kWindowCount> g_WindowIds;  // -1 while a window does not exist
extern uint8_t g_CloseRequested;

// Allocates the four records; -1 when one cannot be allocated.
int CreateWindowRecords();
void FreeWindowRecords();
void InitWindowRecord(WindowRecord& record, const char* title);
