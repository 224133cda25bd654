// How to put a window directly below another with only the requests every window manager carries out: a raise to
// the top or a lower to the bottom (some, openbox among them, take a request to go below a given window for a lower
// to the bottom of the whole stack).
#pragma once

#include <vector>

namespace plat {

struct StackStep {
  unsigned long window = 0;
  bool raise = false;  // false: lowered
};

// The raises or lowers, in order, that put `window` directly below `above` in a window manager's stack (`stack`,
// bottom first) and leave every other window where it was among the others, whatever the place of `window` in
// `stack` (a request for it may still be on its way). Either `window`, `above` and the windows above that are
// raised in turn, or `window` and the windows below `above` are lowered, whichever asks less. Empty when `above` is
// not in the stack.
std::vector<StackStep> PlanStackBelow(const std::vector<unsigned long>& stack, unsigned long window,
                                      unsigned long above);

}  // namespace plat
