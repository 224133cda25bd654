// Frame presentation: a window's composed frame reaches its client area, scaled to the view when the sizes
// differ. Presentation runs on the UI thread (the window's paint message); a request from another thread becomes
// a paint message.
//
// The hand-over: composition publishes each window's frame (the pixels of its scene layer) and writes those pixels
// only while it holds FrameHandOverLock(); presentation reads them only while it holds the same lock. So in
// threaded frame mode the two never touch a frame buffer at the same time. The lock is recursive, so composition may
// publish while it holds it; whoever holds it must not wait for the UI thread (presentation waits for the lock).
#pragma once

#include <cstdint>
#include <mutex>

struct WindowRecord;

// 1 = bilinear presentation scaling, 0 = nearest neighbour (the settings' drawing modes 0 to 2 give 1, mode 3
// gives 0; giving up GPU drawing sets it to 1).
extern uint8_t g_SmoothScaling;

// What a window shows: the composed picture of its scene layer and the part of it that changed.
struct WindowFrame {
  const uint8_t* pixels = nullptr;  // B, G, R, A; rows top-down, pitch width * 4
  int32_t width = 0, height = 0;
  int32_t x = 0, y = 0;                                                    // the scene layer's position
  int64_t dirtyLeft = 0, dirtyTop = 0, dirtyRight = -1, dirtyBottom = -1;  // inclusive; empty when right < left
};

std::recursive_mutex& FrameHandOverLock();

// Publishes window `index`'s frame (0..3) and marks it changed; the pixels must stay valid until the frame is
// published again or withdrawn. Takes the hand-over lock.
void PublishWindowFrame(int index, const WindowFrame& frame);
// The window shows nothing any more. Takes the hand-over lock.
void WithdrawWindowFrame(int index);
// Whether the window has a published frame.
bool WindowHasFrame(const WindowRecord& record);
// Whether the frame changed since the last call (each change is reported once).
bool TakeWindowFrameChanged(const WindowRecord& record);

// The paint message: presents the window's whole frame again, as it was last composed (no new composition), or
// paints the client area black when the window has no frame. Off the UI thread it posts WM_PAINT instead.
void PresentWindow(WindowRecord& record);
// Presents a frame (the caller holds the hand-over lock when the frame is a published one). UI thread.
void PresentFrame(WindowRecord& record, const WindowFrame& frame);
// Paints the client area black (a window with nothing to show); skipped while it is black already. Off the UI
// thread it posts WM_PAINT instead.
void PaintWindowBlack(WindowRecord& record);
// Forgets the window's presentation state and frees its view buffer (sub-windows); called when it is destroyed.
void ReleaseWindowPresentation(int index);

// Forgets every frame and presentation state (tests).
void ResetPresentationForTests();
