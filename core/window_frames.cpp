/*
 * Keeps one slot per window, guarded by one recursive hand-over lock: composition publishes or
 * withdraws a frame, presentation reads or takes it. Each slot tracks two things apart: a changed
 * flag that TakeWindowFrameChanged reports once, and the union of dirty rectangles not yet
 * presented, which TakeUnpresentedFrame hands out and clears. A frame in another block, of another
 * size or place marks the slot whole instead of merging rectangles.
 */
#include "core/window_frames.h"

#include <algorithm>
#include <array>

#include "core/window_record.h"

namespace {

// The unpresented box is inclusive; right < left or bottom < top means nothing is collected. It
// starts whole, so the first take gives the entire frame.
struct FrameSlot {
  WindowFrame frame;  // guarded by the hand-over lock
  bool has = false;
  bool changed = false;
  // What changed since the frame was last taken for presentation.
  int64_t unpresentedLeft = 0, unpresentedTop = 0, unpresentedRight = -1, unpresentedBottom = -1;
  bool unpresentedWhole = true;
};

std::recursive_mutex g_handOver;
std::array<FrameSlot, kWindowCount> g_frames;

// An index outside 0..kWindowCount-1 gives null; every function then returns at once, with false
// for queries.
FrameSlot* SlotOf(int index) {
  return index >= 0 && index < kWindowCount ? &g_frames[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

std::recursive_mutex& FrameHandOverLock() { return g_handOver; }

void PublishWindowFrame(int index, const WindowFrame& frame) {
  FrameSlot* s = SlotOf(index);
  if (!s) return;
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  // `old` refers into the slot, so it is compared before the assignment below overwrites it.
  const WindowFrame& old = s->frame;
  // A frame in another block, of another size or place is new to the screen as a whole.
  if (!s->has || old.pixels != frame.pixels || old.width != frame.width || old.height != frame.height ||
      old.x != frame.x || old.y != frame.y) {
    s->unpresentedWhole = true;
  } else if (frame.dirtyLeft <= frame.dirtyRight && frame.dirtyTop <= frame.dirtyBottom) {
    // When nothing is collected, the rectangle is copied; min/max against the empty box
    // (0,0)-(-1,-1) would wrongly pull in (0,0).
    if (s->unpresentedRight < s->unpresentedLeft || s->unpresentedBottom < s->unpresentedTop) {
      s->unpresentedLeft = frame.dirtyLeft;
      s->unpresentedTop = frame.dirtyTop;
      s->unpresentedRight = frame.dirtyRight;
      s->unpresentedBottom = frame.dirtyBottom;
    } else {
      // Widening: collected (0,0)-(9,9) plus dirty (5,20)-(15,25) gives (0,0)-(15,25).
      s->unpresentedLeft = std::min(s->unpresentedLeft, frame.dirtyLeft);
      s->unpresentedTop = std::min(s->unpresentedTop, frame.dirtyTop);
      s->unpresentedRight = std::max(s->unpresentedRight, frame.dirtyRight);
      s->unpresentedBottom = std::max(s->unpresentedBottom, frame.dirtyBottom);
    }
  }
  s->frame = frame;
  // A frame with no pixels or no area counts as none for queries and takes, yet is still reported
  // as changed.
  s->has = frame.pixels && frame.width > 0 && frame.height > 0;
  s->changed = true;
}

void WithdrawWindowFrame(int index) {
  FrameSlot* s = SlotOf(index);
  if (!s) return;
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  s->frame = WindowFrame{};
  s->has = false;
  s->changed = true;
  s->unpresentedWhole = true;
}

bool WindowHasFrame(const WindowRecord& record) {
  FrameSlot* s = SlotOf(record.mIndex);
  if (!s) return false;
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  return s->has;
}

bool TakeWindowFrameChanged(const WindowRecord& record) {
  FrameSlot* s = SlotOf(record.mIndex);
  if (!s) return false;
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  // Read and cleared under the lock, so a publish in between is not lost.
  bool c = s->changed;
  s->changed = false;
  return c;
}

bool GetPublishedFrame(int index, WindowFrame& frame) {
  FrameSlot* s = SlotOf(index);
  if (!s) return false;
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  if (!s->has) return false;
  // Only the pointer and geometry are copied; the pixels stay shared.
  frame = s->frame;
  return true;
}

bool TakeUnpresentedFrame(int index, WindowFrame& frame) {
  FrameSlot* s = SlotOf(index);
  if (!s) return false;
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  if (!s->has) return false;
  frame = s->frame;
  if (s->unpresentedWhole) {
    // Whole frame, in 64 bits: 800 x 600 gives (0,0)-(799,599).
    frame.dirtyLeft = frame.dirtyTop = 0;
    frame.dirtyRight = int64_t{frame.width} - 1;
    frame.dirtyBottom = int64_t{frame.height} - 1;
  } else {
    frame.dirtyLeft = s->unpresentedLeft;
    frame.dirtyTop = s->unpresentedTop;
    frame.dirtyRight = s->unpresentedRight;
    frame.dirtyBottom = s->unpresentedBottom;
  }
  // Collection restarts empty, so a second take with no publish in between gives an empty
  // rectangle, not the whole frame.
  s->unpresentedWhole = false;
  s->unpresentedLeft = s->unpresentedTop = 0;
  s->unpresentedRight = s->unpresentedBottom = -1;
  return true;
}

void MarkWindowFrameUnpresented(int index) {
  FrameSlot* s = SlotOf(index);
  if (!s) return;
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  // The changed flag is left alone, so TakeWindowFrameChanged does not report this.
  s->unpresentedWhole = true;
}

void ResetWindowFramesForTests() {
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  // Each slot gets its member defaults again, which sets unpresentedWhole back to true.
  for (FrameSlot& s : g_frames) s = FrameSlot{};
}
