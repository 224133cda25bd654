// What each window shows: the composed picture of its scene layer, handed from composition to presentation.
//
// The hand-over: composition publishes each window's frame (the pixels of its scene layer) and writes those pixels
// only while it holds FrameHandOverLock(); presentation reads them only while it holds the same lock. So in
// threaded frame mode the two never touch a frame buffer at the same time. The lock is recursive, so composition may
// publish while it holds it; whoever holds it must not wait for the UI thread (presentation waits for the lock).
#pragma once

#include <cstdint>
#include <mutex>

struct WindowRecord;

// A window's picture and the part of it that changed.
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
// Copies window `index`'s published frame into `frame`; false when it has none. The caller holds the hand-over
// lock for as long as it reads the pixels.
bool GetPublishedFrame(int index, WindowFrame& frame);

// Copies window `index`'s published frame with its changed part widened to all that changed since the last take
// (the whole frame when it is new to the screen: another block, size or place, or marked), and starts collecting
// again; false when it has none. The caller holds the hand-over lock for as long as it reads the pixels.
bool TakeUnpresentedFrame(int index, WindowFrame& frame);
// The next take gives the whole frame (the screen lost what it showed).
void MarkWindowFrameUnpresented(int index);

// Forgets every published frame (tests).
void ResetWindowFramesForTests();
