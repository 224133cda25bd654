#include "platform/sdl/stack_plan.h"

#include <algorithm>

namespace plat {

std::vector<StackStep> PlanStackBelow(const std::vector<unsigned long>& stack, unsigned long window,
                                      unsigned long above) {
  std::vector<unsigned long> others;
  for (unsigned long w : stack)
    if (w != window) others.push_back(w);
  const auto at = std::find(others.begin(), others.end(), above);
  std::vector<StackStep> steps;
  if (at == others.end() || window == above) return steps;
  const size_t below = static_cast<size_t>(at - others.begin());  // windows under `above`
  const size_t over = others.size() - below - 1;                  // windows over it
  if (2 + over <= 1 + below) {
    // To the top, then `above` over it, then what stood over `above` back over both, lowest first.
    steps.push_back({window, true});
    for (auto it = at; it != others.end(); ++it) steps.push_back({*it, true});
  } else {
    // To the bottom, then what stood under `above` back under it, highest first.
    steps.push_back({window, false});
    for (auto it = std::make_reverse_iterator(at); it != others.rend(); ++it) steps.push_back({*it, false});
  }
  return steps;
}

}  // namespace plat
