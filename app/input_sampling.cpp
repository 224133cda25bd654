#include "app/input_sampling.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "core/frame_state.h"
#include "core/runtime_state.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "platform/backend.h"
#include "script/engine_config.h"

const std::array<uint8_t, 117> kTrackedKeys = [] {
  std::array<uint8_t, 117> k{};
  size_t n = 0;
  auto add = [&](int from, int to) {
    for (int c = from; c <= to; ++c) k[n++] = static_cast<uint8_t>(c);
  };
  add(8, 9);
  add(13, 13);
  add(16, 19);
  add(27, 27);
  add(32, 40);
  add(44, 57);
  add(65, 90);
  add(96, 135);
  add(144, 145);
  add(160, 165);
  add(186, 192);
  add(219, 222);
  add(226, 226);
  return k;
}();

std::array<KeyEdgeFn, 4> g_KeyEdgeCallbacks{};

namespace {

constexpr int kMouseKeys[] = {1, 2, 3, 4, 5, 6, 7};

void EdgeReleasedUp(int key) { --g_KeyHoldCount[key]; }
void EdgeReleasedDown(int key) {
  g_KeyHoldCount[key] = 1;
  g_KeyEdgeState[key] = 2;
  ++g_KeyPressCount[key];
}
void EdgeHeldUp(int key) {
  g_KeyHoldCount[key] = -1;
  g_KeyEdgeState[key] = 0;
}
void EdgeHeldDown(int key) { ++g_KeyHoldCount[key]; }

void SetDown(int key, bool down) { g_KeyState[key] = down ? 0x80 : 0; }

// Wheel turns not yet shown to the scripts, away from the user [0] and toward [1]. Several turns may come between
// two frames (a fast flick, a frame that took long): each is one press of its wheel key, so a turn that follows
// another in the next frame lets the key up for one frame first. The backlog is bounded, so that a long flick never
// keeps the game scrolling for seconds after the wheel stopped.
constexpr int32_t kMaxPendingWheelTurns = 20;
std::array<std::atomic<int32_t>, 2> g_wheelTurns{};
std::array<bool, 2> g_wheelKeyWasDown{};  // the frame thread's: the key was down last frame for a turn

bool TakeWheelTurn(int direction) {
  std::atomic<int32_t>& pending = g_wheelTurns[static_cast<size_t>(direction)];
  bool& wasDown = g_wheelKeyWasDown[static_cast<size_t>(direction)];
  int32_t n = pending.load();
  if (wasDown || n <= 0) {
    wasDown = false;
    return false;
  }
  while (n > 0 && !pending.compare_exchange_weak(n, n - 1)) {
  }
  wasDown = n > 0;
  return wasDown;
}

void DropWheelTurns() {
  for (size_t i = 0; i < g_wheelTurns.size(); ++i) {
    g_wheelTurns[i] = 0;
    g_wheelKeyWasDown[i] = false;
  }
}

// The wheel and movement keys follow this frame's counts. A press that starts outside the window does not count;
// a button held while the cursor leaves stays down.
void RunMouseEdges() {
  WindowRecord* w = g_InputWindow >= 0 ? g_Windows[g_InputWindow] : nullptr;
  bool inside = w && !w->mOutsideFar;
  if (inside) {
    SetDown(5, TakeWheelTurn(0));
    SetDown(6, TakeWheelTurn(1));
    SetDown(7, g_MouseMoved.load() != 0);
  } else {
    DropWheelTurns();
    for (int key : {1, 2, 4, 5, 6, 7}) SetDown(key, KeyDown(key) && g_KeyHoldCount[key] > 0);
  }
  for (int key : kMouseKeys) RunKeyEdge(key, KeyDown(key));
}

// The tracked keys, then key 0, which is down while any of them is.
void RunKeyboardEdges() {
  bool any = false;
  // Nearly every key rests released, where the edge only counts the frames since the release: done here without
  // the call while that edge is the usual one.
  const bool usualRelease = g_KeyEdgeCallbacks[0] == EdgeReleasedUp;
  for (uint8_t key : kTrackedKeys) {
    bool d = KeyDown(key);
    any = any || d;
    if (!d && usualRelease && g_KeyEdgeState[key] != 2)
      --g_KeyHoldCount[key];
    else
      RunKeyEdge(key, d);
  }
  RunKeyEdge(0, any);
}

// Each joystick's keys: left and right from the x axis, up and down from the y axis, then the buttons. A joystick
// that does not answer reads as centred with no button down.
void RunJoystickEdges() {
  for (int j = 0; j < g_JoystickCount && j < kMaxJoystickSlots; ++j) {
    plat::JoystickState js;
    g_JoystickAnswered[j] = plat::GetBackend().GetJoystickState(j, js) ? 1 : 0;
    if (!g_JoystickAnswered[j]) js = plat::JoystickState{};
    const int base = kJoystickKeyBase + kKeysPerJoystick * j;
    SetDown(base + 0, js.x < 32767);
    SetDown(base + 1, js.x >= 32768);
    SetDown(base + 2, js.y < 32767);
    SetDown(base + 3, js.y >= 32768);
    for (int b = 0; b < 32; ++b) SetDown(base + 4 + b, ((js.buttons >> b) & 1) != 0);
    for (int k = 0; k < kKeysPerJoystick; ++k) RunKeyEdge(base + k, KeyDown(base + k));
  }
}

// What the UI thread read from the system for one frame. In threaded frame mode the UI thread samples while the
// frame thread runs the edges, so the sample is handed over under its own lock and the frame's state (keys,
// cursors) is written only on the thread that runs the edges.
struct InputSample {
  int32_t inputWindow = -1;
  std::array<uint8_t, 256> keys{};
  struct Cursor {
    int32_t x = 0, y = 0;
    bool known = false;
  };
  std::array<Cursor, kWindowCount> cursors{};
};

std::mutex g_SampleLock;
InputSample g_PendingSample;
bool g_SamplePending = false;

// Where a window's cursor lies in the window's own pixels. Window 0 shows its picture scaled and offset inside the
// client area, so its cursor is taken back to the picture: "outside" is off the picture, "far outside" off the client
// area.
struct CursorPlace {
  int64_t x = 0, y = 0;
  bool outside = true, outsideFar = true;
};

// What placing a window's cursor needs of the frame's state: the window, its picture's size and, for window 0, the
// view's place in the client area.
struct CursorFrame {
  plat::WindowHandle window = 0;
  int64_t width = 0, height = 0;
  int64_t viewOffX = 0, viewOffY = 0, viewWidth = 0, viewHeight = 0;
};

CursorFrame CursorFrameOf(int window, const WindowRecord& w) {
  CursorFrame f;
  f.window = w.mWindow;
  f.width = w.mWidth;
  f.height = w.mHeight;
  if (window == 0) {
    f.viewOffX = g_ViewOffsetX;
    f.viewOffY = g_ViewOffsetY;
    f.viewWidth = g_ViewWidth;
    f.viewHeight = g_ViewHeight;
  }
  return f;
}

CursorPlace PlaceCursor(const CursorFrame& f, const InputSample::Cursor& c) {
  CursorPlace p;
  if (!c.known) return p;
  int64_t lx = c.x - f.viewOffX, ly = c.y - f.viewOffY;
  int64_t offX = f.viewOffX, offY = f.viewOffY;
  if (f.viewWidth != 0) {
    lx = lx * f.width / f.viewWidth;
    offX = offX * f.width / f.viewWidth;
  }
  if (f.viewHeight != 0) {
    ly = ly * f.height / f.viewHeight;
    offY = offY * f.height / f.viewHeight;
  }
  p.x = lx;
  p.y = ly;
  p.outside = lx < 0 || ly < 0 || lx > f.width - 1 || ly > f.height - 1;
  p.outsideFar = lx < -offX || ly < -offY || lx > f.width - 1 + offX || ly > f.height - 1 + offY;
  return p;
}

// What the UI thread's sampling needs of the frame's state. The scripts change it (a window's size, the joystick
// switch) on the thread that runs the frame, so in threaded frame mode the UI thread reads the copy that the frame
// thread leaves under g_SampleLock at each tick (and start-up before the first), never the state itself.
struct SamplingFrame {
  bool joystickRead = false;
  std::array<CursorFrame, kWindowCount> windows{};
};
SamplingFrame g_samplingFrame;

SamplingFrame CurrentSamplingFrame() {
  SamplingFrame s;
  s.joystickRead = g_JoystickInputOn && g_JoystickOn && g_JoystickCount > 0;
  for (int i = 0; i < kWindowCount; ++i)
    if (const WindowRecord* w = g_Windows[i]) s.windows[i] = CursorFrameOf(i, *w);
  return s;
}

void ApplyCursors(const InputSample& sample) {
  for (int i = 0; i < kWindowCount; ++i) {
    WindowRecord* w = g_Windows[i];
    if (!w) continue;
    const InputSample::Cursor& c = sample.cursors[i];
    if (!c.known) {
      w->mCursorX = w->mCursorY = 0;
      w->mOutside = w->mOutsideFar = 1;
      continue;
    }
    const CursorPlace p = PlaceCursor(CursorFrameOf(i, *w), c);
    w->mCursorX = static_cast<int32_t>(p.x);
    w->mCursorY = static_cast<int32_t>(p.y);
    w->mOutside = p.outside ? 1 : 0;
    w->mOutsideFar = p.outsideFar ? 1 : 0;
  }
}

// Set by each sample: whether the input can change without a message, so that the UI thread has to sample every
// frame. A cursor off a window's client area moves without one, and so does a joystick; a touch's countdown runs
// per sample.
std::atomic<bool> g_sampleEveryFrame{true};

bool InputChangesWithoutMessages(const InputSample& sample, const SamplingFrame& frame) {
  if (g_ClickCountdown > 0) return true;
  if (frame.joystickRead) return true;
  for (int i = 0; i < kWindowCount; ++i) {
    const CursorFrame& f = frame.windows[i];
    if (!f.window) continue;
    const InputSample::Cursor& c = sample.cursors[i];
    if (!c.known || PlaceCursor(f, c).outsideFar) return true;
  }
  return false;
}

// Makes the newest sample the frame's input, once: a tick without a new sample keeps the state its edges left.
void ApplyPendingSample() {
  InputSample sample;
  {
    std::lock_guard<std::mutex> lock(g_SampleLock);
    g_samplingFrame = CurrentSamplingFrame();
    if (!g_SamplePending) return;
    sample = g_PendingSample;
    g_SamplePending = false;
  }
  g_InputWindow = sample.inputWindow;
  if (sample.inputWindow < 0) {
    g_KeyState.fill(0);
    return;
  }
  for (int i = 0; i < 256; ++i) g_KeyState[i] = sample.keys[i];
  ApplyCursors(sample);
}

}  // namespace

bool KeyDown(int key) { return (g_KeyState[key] & 0x80) != 0; }

int InitJoysticks() {
  int n = plat::GetBackend().OpenJoysticks();
  g_JoystickCount = n < 0 ? 0 : (n > kMaxJoystickSlots ? kMaxJoystickSlots : n);
  return g_JoystickCount > 0 ? 1 : 0;
}

void InitKeyEdgeCallbacks() { g_KeyEdgeCallbacks = {EdgeReleasedUp, EdgeReleasedDown, EdgeHeldUp, EdgeHeldDown}; }

void RunKeyEdge(int key, bool down) {
  int index = (g_KeyEdgeState[key] == 2 ? 2 : 0) + (down ? 1 : 0);
  if (!g_KeyEdgeCallbacks[0]) InitKeyEdgeCallbacks();
  g_KeyEdgeCallbacks[index](key);
}

void RunInputEdges() {
  ApplyPendingSample();
  if (g_MouseInputOn)
    RunMouseEdges();
  else
    DropWheelTurns();
  // Wheel turns and movement count per frame, whether or not the mouse keys were read.
  g_MouseMoved = 0;
  g_WheelDelta = 0;
  if (g_KeyboardInputOn) RunKeyboardEdges();
  if (g_JoystickInputOn && g_JoystickOn) RunJoystickEdges();
}

void PublishSamplingFrame() {
  std::lock_guard<std::mutex> lock(g_SampleLock);
  g_samplingFrame = CurrentSamplingFrame();
}

void SampleInput() {
  SamplingFrame frame;
  if (g_ThreadedFrameMode) {
    std::lock_guard<std::mutex> lock(g_SampleLock);
    frame = g_samplingFrame;
  } else {
    frame = CurrentSamplingFrame();
  }
  // Input goes to the first active window; with none, every key reads as released.
  InputSample sample;
  for (int i = 0; i < kWindowCount; ++i) {
    if (g_Windows[i] && g_Windows[i]->mActive) {
      sample.inputWindow = i;
      break;
    }
  }
  if (sample.inputWindow >= 0) {
    plat::GetBackend().GetKeyboardState(sample.keys.data());
    // A touch becomes a left-button press once its countdown runs out.
    if (g_ClickCountdown > 0) {
      --g_ClickCountdown;
      if (g_ClickCountdown == 0) sample.keys[1] = 0x80;
    }
    for (int i = 0; i < kWindowCount; ++i) {
      InputSample::Cursor& c = sample.cursors[i];
      const plat::WindowHandle window = frame.windows[i].window;
      c.known = window && plat::GetBackend().GetCursorPos(window, c.x, c.y);
    }
  }
  g_sampleEveryFrame = sample.inputWindow >= 0 && InputChangesWithoutMessages(sample, frame);
  {
    std::lock_guard<std::mutex> lock(g_SampleLock);
    // A sample the frame thread has not taken yet may hold a press that is already over (a key's down and up
    // messages each wake this thread): it stays down until the tick sees it.
    if (g_SamplePending && g_PendingSample.inputWindow >= 0 && sample.inputWindow >= 0)
      for (int i = 0; i < 256; ++i) sample.keys[i] |= g_PendingSample.keys[i] & 0x80;
    g_PendingSample = sample;
    g_SamplePending = true;
  }
  // Without a frame thread the tick follows on this thread: the state is the frame's at once, as callers expect.
  if (!g_ThreadedFrameMode) ApplyPendingSample();
}

bool InputNeedsSamplingEveryFrame() { return g_sampleEveryFrame.load(); }

void NoteWheelTurn(int16_t delta) {
  if (delta == 0) return;
  const int32_t sum = std::clamp<int32_t>(g_WheelDelta.load() + delta, INT16_MIN, INT16_MAX);
  g_WheelDelta = static_cast<int16_t>(sum);
  // One notch is 120; a finer wheel's part of a notch still counts as one turn.
  const int32_t size = delta > 0 ? delta : -static_cast<int32_t>(delta);
  const int32_t notches = std::max<int32_t>(1, size / 120);
  std::atomic<int32_t>& pending = g_wheelTurns[delta > 0 ? 0 : 1];
  int32_t n = pending.load();
  while (!pending.compare_exchange_weak(n, std::min(n + notches, kMaxPendingWheelTurns))) {
  }
}

void ResetInputSampleForTests() {
  DropWheelTurns();
  g_sampleEveryFrame = true;
  std::lock_guard<std::mutex> lock(g_SampleLock);
  g_PendingSample = InputSample{};
  g_SamplePending = false;
  g_samplingFrame = SamplingFrame{};
}
