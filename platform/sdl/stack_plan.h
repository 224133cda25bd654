// How to put a window directly below another with only the requests every window manager carries out: a raise to
// the top or a lower to the bottom (some, openbox among them, take a request to go below a given window for a lower
// to the bottom of the whole stack); and when to send nothing because it stands there already.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace plat {

struct StackStep {
  unsigned long window = 0;
  bool raise = false;  // false: lowered
};

// Whether the stack as seen can be trusted for where the window stands: a restack of ours that the window manager
// has not carried out yet may still move it.
enum class StackSeen { kSettled, kRestackUnanswered };

// Whether `window` stands directly below `above` in `stack` (bottom first).
bool StandsDirectlyBelow(const std::vector<unsigned long>& stack, unsigned long window, unsigned long above);

// The raises or lowers, in order, that put `window` directly below `above` in a window manager's stack (`stack`,
// bottom first) and leave every other window where it was among the others. Settled, a window already directly
// below needs none. Unanswered, the plan holds whatever the place of `window` (a request for it may still be on its
// way): either `window`, `above` and the windows above that are raised in turn, or `window` and the windows below
// `above` are lowered, whichever asks less. Empty when `above` is not in the stack.
std::vector<StackStep> PlanStackBelow(const std::vector<unsigned long>& stack, unsigned long window,
                                      unsigned long above, StackSeen seen);

// The stack once a window manager has carried out the steps: a raised window on top, a lowered one at the bottom.
std::vector<unsigned long> StackAfter(std::vector<unsigned long> stack, const std::vector<StackStep>& steps);

// The band of the stack a window manager keeps a window in: a raise or lower moves it within its band only.
enum class StackLayer : uint8_t { kDesktop, kBelow, kNormal, kAbove };
constexpr int64_t kOnEveryDesktop = 0xFFFFFFFF;

// What the window manager tells of a window that decides whether restacking other windows can change its place
// against them.
struct StackPlace {
  StackLayer layer = StackLayer::kNormal;
  int64_t desktop = -1;  // -1: not told; kOnEveryDesktop
};

// The windows of `stack` (bottom first; `places` in the same order) that `window` has to stand in the right order
// with: those in the layer of `above` and on its desktop (a window on every desktop, or on one not told, counts).
// The others keep their place against both whatever is raised or lowered (a dock, a window kept above all, a
// window on another desktop), so a plan leaves them alone. `window` and `above` always count.
std::vector<unsigned long> StackNeighbours(const std::vector<unsigned long>& stack,
                                           const std::vector<StackPlace>& places, unsigned long window,
                                           unsigned long above);

// The last restack that this program sent, until the window manager has carried it out.
struct SentRestack {
  bool pending = false;
  std::chrono::steady_clock::time_point at{};
  // A plan's two windows and the order of its windows (bottom first) that it leads to; 0 for a raise, lower or
  // change of layer whose outcome is not foreseen.
  unsigned long window = 0, above = 0;
  std::vector<unsigned long> expected;
};

// How long a window manager may take to carry out a restack before it counts as refused (a window manager that
// ignores a request must not have it sent again on every frame); far above the few milliseconds one takes.
constexpr std::chrono::milliseconds kRestackAnswerLimit{1000};

// Whether the window manager has carried out the restack, as far as the stack seen at `now` shows: the plan's
// windows stand in the order it leads to, or the limit has passed. A restack whose outcome is not foreseen counts
// as carried out only at the limit.
bool RestackAnswered(const SentRestack& sent, const std::vector<unsigned long>& stack,
                     std::chrono::steady_clock::time_point now);

// What a request to put `window` directly below `above` calls for, seeing `stack` at `now` after `sent`, the last
// restack of this program's (which it forgets once answered or superseded).
enum class StackAction {
  kNothing,  // it stands there, and nothing of ours that may still move it is on its way
  kWait,     // the plan for these two windows is on its way: sent again, it would be sent on every frame until then
  kPlan,     // a plan is needed, made with `seen`
};
StackAction NextStackAction(SentRestack& sent, const std::vector<unsigned long>& stack, unsigned long window,
                            unsigned long above, std::chrono::steady_clock::time_point now, StackSeen& seen);

}  // namespace plat
