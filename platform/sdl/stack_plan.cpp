/*
 * Plans and checks restacking over bottom-first lists of window ids. NextStackAction uses the last
 * sent restack to choose between waiting, doing nothing or planning. PlanStackBelow yields the
 * raises or lowers, and StackAfter replays them to give the resulting order. StackNeighbours
 * narrows a stack to the windows sharing the layer and desktop of `above`. RestackAnswered
 * compares a foreseen order with the stack seen later, and SentRestack carries that state between
 * calls.
 */
#include "platform/sdl/stack_plan.h"

#include <algorithm>

namespace plat {

bool StandsDirectlyBelow(const std::vector<unsigned long>& stack, unsigned long window, unsigned long above) {
  // A window at the top has no successor, so it is never directly below anything.
  const auto self = std::find(stack.begin(), stack.end(), window);
  return self != stack.end() && self + 1 != stack.end() && self[1] == above;
}

std::vector<StackStep> PlanStackBelow(const std::vector<unsigned long>& stack, unsigned long window,
                                      unsigned long above, StackSeen seen) {
  std::vector<unsigned long> others;
  for (unsigned long w : stack)
    if (w != window) others.push_back(w);
  const auto at = std::find(others.begin(), others.end(), above);
  std::vector<StackStep> steps;
  // Nothing is planned when `above` is missing, or when a window is asked to stand below itself.
  if (at == others.end() || window == above) return steps;
  if (seen == StackSeen::kSettled && StandsDirectlyBelow(stack, window, above)) return steps;
  const size_t below = static_cast<size_t>(at - others.begin());  // windows under `above`
  const size_t over = others.size() - below - 1;                  // windows over it
  // Raising moves `window`, `above` and every window over it; lowering moves `window` and every
  // window under `above`; a tie goes to raising. E.g. others [A,B,C,D] with `above` B: below 1,
  // over 2, so raising costs 4 and lowering 2: lower W, then lower A, giving [A,W,B,C,D].
  if (2 + over <= 1 + below) {
    // To the top, then `above` over it, then what stood over `above` back over both, lowest first.
    steps.push_back({window, true});
    for (auto it = at; it != others.end(); ++it) steps.push_back({*it, true});
  } else {
    // To the bottom, then what stood under `above` back under it, highest first.
    steps.push_back({window, false});
    // Starts at the window just under `above`; each lower puts its window at the bottom, so going
    // highest first keeps their old order.
    for (auto it = std::make_reverse_iterator(at); it != others.rend(); ++it) steps.push_back({*it, false});
  }
  return steps;
}

std::vector<unsigned long> StackAfter(std::vector<unsigned long> stack, const std::vector<StackStep>& steps) {
  for (const StackStep& s : steps) {
    // A window not yet in the stack is simply added.
    stack.erase(std::remove(stack.begin(), stack.end(), s.window), stack.end());
    if (s.raise)
      stack.push_back(s.window);
    else
      stack.insert(stack.begin(), s.window);
  }
  return stack;
}

std::vector<unsigned long> StackNeighbours(const std::vector<unsigned long>& stack,
                                           const std::vector<StackPlace>& places, unsigned long window,
                                           unsigned long above) {
  StackPlace ref;
  // Stays the default place when `above` has no told place.
  for (size_t i = 0; i < stack.size() && i < places.size(); ++i)
    if (stack[i] == above) ref = places[i];
  const auto sameDesktop = [&](int64_t desktop) {
    return desktop == ref.desktop || desktop < 0 || ref.desktop < 0 || desktop == kOnEveryDesktop ||
           ref.desktop == kOnEveryDesktop;
  };
  std::vector<unsigned long> kept;
  for (size_t i = 0; i < stack.size(); ++i) {
    const bool ours = stack[i] == window || stack[i] == above;
    // A window the window manager told nothing of counts.
    if (ours || i >= places.size() || (places[i].layer == ref.layer && sameDesktop(places[i].desktop)))
      kept.push_back(stack[i]);
  }
  return kept;
}

bool RestackAnswered(const SentRestack& sent, const std::vector<unsigned long>& stack,
                     std::chrono::steady_clock::time_point now) {
  if (!sent.pending || now - sent.at >= kRestackAnswerLimit) return true;
  if (!sent.window) return false;
  std::vector<unsigned long> seen;
  for (unsigned long w : stack)
    if (std::find(sent.expected.begin(), sent.expected.end(), w) != sent.expected.end()) seen.push_back(w);
  return seen == sent.expected;
}

StackAction NextStackAction(SentRestack& sent, const std::vector<unsigned long>& stack, unsigned long window,
                            unsigned long above, std::chrono::steady_clock::time_point now, StackSeen& seen) {
  seen = StackSeen::kSettled;
  if (!RestackAnswered(sent, stack, now)) {
    // Same pair: `pending` stays set, so the plan already sent is waited for rather than sent
    // again.
    if (sent.window == window && sent.above == above) return StackAction::kWait;
    seen = StackSeen::kRestackUnanswered;
  }
  // Answered or superseded, the earlier restack is forgotten; if it was unanswered, a plan is
  // always made, even when the window seems in place.
  sent.pending = false;
  return seen == StackSeen::kSettled && StandsDirectlyBelow(stack, window, above) ? StackAction::kNothing
                                                                                   : StackAction::kPlan;
}

}  // namespace plat
