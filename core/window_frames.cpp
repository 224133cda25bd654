#include "core/window_frames.h"

#include <array>

#include "core/window_record.h"

namespace {

struct FrameSlot {
  WindowFrame frame;  // guarded by the hand-over lock
  bool has = false;
  bool changed = false;
};

std::recursive_mutex g_handOver;
std::array<FrameSlot, kWindowCount> g_frames;

FrameSlot* SlotOf(int index) {
  return index >= 0 && index < kWindowCount ? &g_frames[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

std::recursive_mutex& FrameHandOverLock() { return g_handOver; }

void PublishWindowFrame(int index, const WindowFrame& frame) {
  FrameSlot* s = SlotOf(index);
  if (!s) return;
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  s->frame = frame;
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
  bool c = s->changed;
  s->changed = false;
  return c;
}

bool GetPublishedFrame(int index, WindowFrame& frame) {
  FrameSlot* s = SlotOf(index);
  if (!s) return false;
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  if (!s->has) return false;
  frame = s->frame;
  return true;
}

void ResetWindowFramesForTests() {
  std::lock_guard<std::recursive_mutex> lk(g_handOver);
  for (FrameSlot& s : g_frames) s = FrameSlot{};
}
