#include "platform/sdl/stack_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Stack = std::vector<unsigned long>;

// What a window manager makes of the steps: a raise puts the window on top, a lower at the bottom.
Stack Apply(Stack stack, const std::vector<plat::StackStep>& steps) {
  for (const plat::StackStep& s : steps) {
    stack.erase(std::remove(stack.begin(), stack.end(), s.window), stack.end());
    if (s.raise)
      stack.push_back(s.window);
    else
      stack.insert(stack.begin(), s.window);
  }
  return stack;
}

// Window 9 goes directly below window 5; the others keep their order. The plan is made from the stack as seen,
// which may still show the window where it stood before a request that is on its way; the window manager applies
// it to the stack as it is.
TEST(StackPlanTest, PutsTheWindowDirectlyBelowAndKeepsTheOthersInOrder) {
  const struct {
    const char* name;
    Stack seen, real, after;
    size_t steps;
  } cases[] = {
      {"the other window on top", {9, 1, 2, 3, 5}, {9, 1, 2, 3, 5}, {1, 2, 3, 9, 5}, 2},
      {"the other window at the bottom", {5, 1, 9, 2}, {5, 1, 9, 2}, {9, 5, 1, 2}, 1},
      {"more below than above: raised", {1, 2, 3, 5, 4, 9}, {1, 2, 3, 5, 4, 9}, {1, 2, 3, 9, 5, 4}, 3},
      {"more above than below: lowered", {1, 5, 2, 3, 4, 9}, {1, 5, 2, 3, 4, 9}, {1, 9, 5, 2, 3, 4}, 2},
      {"already in place", {1, 9, 5, 2}, {1, 9, 5, 2}, {1, 9, 5, 2}, 2},
      {"seen before a raise of it was carried out", {1, 9, 5, 2}, {1, 5, 2, 9}, {1, 9, 5, 2}, 2},
      {"not in the stack yet", {1, 2, 5}, {1, 2, 5, 9}, {1, 2, 9, 5}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<plat::StackStep> steps = plat::PlanStackBelow(c.seen, 9, 5);
    EXPECT_EQ(Apply(c.real, steps), c.after);
    EXPECT_EQ(steps.size(), c.steps);
  }
}

TEST(StackPlanTest, NothingWithoutTheOtherWindow) {
  EXPECT_TRUE(plat::PlanStackBelow({1, 2, 9}, 9, 5).empty());
  EXPECT_TRUE(plat::PlanStackBelow({1, 5, 9}, 5, 5).empty());
  EXPECT_TRUE(plat::PlanStackBelow({}, 9, 5).empty());
}

}  // namespace
