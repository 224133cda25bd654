#include "platform/sdl/stack_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Stack = std::vector<unsigned long>;
using plat::StackSeen;

// Window 9 goes directly below window 5; the others keep their order. The plan is made from the stack as seen,
// which may still show the window where it stood before a request that is on its way; the window manager applies
// it to the stack as it is.
TEST(StackPlanTest, PutsTheWindowDirectlyBelowAndKeepsTheOthersInOrder) {
  const struct {
    const char* name;
    StackSeen seen;
    Stack stackSeen, real, after;
    size_t steps;
  } cases[] = {
      {"the other window on top", StackSeen::kSettled, {9, 1, 2, 3, 5}, {9, 1, 2, 3, 5}, {1, 2, 3, 9, 5}, 2},
      {"the other window at the bottom", StackSeen::kSettled, {5, 1, 9, 2}, {5, 1, 9, 2}, {9, 5, 1, 2}, 1},
      {"more below than above: raised", StackSeen::kSettled, {1, 2, 3, 5, 4, 9}, {1, 2, 3, 5, 4, 9}, {1, 2, 3, 9, 5, 4},
       3},
      {"more above than below: lowered", StackSeen::kSettled, {1, 5, 2, 3, 4, 9}, {1, 5, 2, 3, 4, 9}, {1, 9, 5, 2, 3, 4},
       2},
      {"already in place", StackSeen::kSettled, {1, 9, 5, 2}, {1, 9, 5, 2}, {1, 9, 5, 2}, 0},
      {"in place at the bottom", StackSeen::kSettled, {9, 5}, {9, 5}, {9, 5}, 0},
      {"seen in place before a raise of it was carried out", StackSeen::kRestackUnanswered, {1, 9, 5, 2},
       {1, 5, 2, 9}, {1, 9, 5, 2}, 2},
      {"seen elsewhere before a lower of it was carried out", StackSeen::kRestackUnanswered, {1, 5, 2, 9},
       {9, 1, 5, 2}, {1, 9, 5, 2}, 2},
      {"not in the stack yet", StackSeen::kSettled, {1, 2, 5}, {1, 2, 5, 9}, {1, 2, 9, 5}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<plat::StackStep> steps = plat::PlanStackBelow(c.stackSeen, 9, 5, c.seen);
    // What a window manager makes of them: a raised window on top, a lowered one at the bottom.
    EXPECT_EQ(plat::StackAfter(c.real, steps), c.after);
    EXPECT_EQ(steps.size(), c.steps);
  }
}

TEST(StackPlanTest, NothingWithoutTheOtherWindow) {
  for (StackSeen seen : {StackSeen::kSettled, StackSeen::kRestackUnanswered}) {
    EXPECT_TRUE(plat::PlanStackBelow({1, 2, 9}, 9, 5, seen).empty());
    EXPECT_TRUE(plat::PlanStackBelow({1, 5, 9}, 5, 5, seen).empty());
    EXPECT_TRUE(plat::PlanStackBelow({}, 9, 5, seen).empty());
  }
}

// A dock, a window kept above all and one on another desktop keep their place against window 9 and window 5
// whatever is raised or lowered: the plan neither counts nor moves them. Window 5 is on desktop 0.
TEST(StackPlanTest, WindowsOfOtherLayersAndDesktopsAreLeftAlone) {
  using plat::StackLayer;
  const plat::StackPlace normal{StackLayer::kNormal, 0};
  const struct {
    const char* name;
    Stack stack;
    std::vector<plat::StackPlace> places;
    Stack neighbours;
    size_t steps;
  } cases[] = {
      {"a window of another desktop between them",
       {1, 9, 7, 5},
       {normal, normal, {StackLayer::kNormal, 1}, normal},
       {1, 9, 5},
       0},
      {"a dock and a window above all over them",
       {8, 1, 5, 2, 9, 6, 7},
       {{StackLayer::kDesktop, plat::kOnEveryDesktop}, normal, normal, normal, normal, {StackLayer::kAbove, 0},
        {StackLayer::kAbove, plat::kOnEveryDesktop}},
       {1, 5, 2, 9},
       2},
      {"on every desktop, or on one not told, counts",
       {3, 5, 9, 4},
       {{StackLayer::kNormal, plat::kOnEveryDesktop}, normal, normal, {StackLayer::kNormal, -1}},
       {3, 5, 9, 4},
       2},
      {"the window itself counts whatever its layer",
       {5, 9},
       {normal, {StackLayer::kAbove, 0}},
       {5, 9},
       1},
      {"a window below all",
       {6, 9, 5},
       {{StackLayer::kBelow, 0}, normal, normal},
       {9, 5},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Stack kept = plat::StackNeighbours(c.stack, c.places, 9, 5);
    EXPECT_EQ(kept, c.neighbours);
    const std::vector<plat::StackStep> steps = plat::PlanStackBelow(kept, 9, 5, StackSeen::kSettled);
    EXPECT_EQ(steps.size(), c.steps);
    for (const plat::StackStep& s : steps)
      EXPECT_NE(std::find(c.neighbours.begin(), c.neighbours.end(), s.window), c.neighbours.end()) << s.window;
  }
}

// A plan counts as carried out once its windows stand in the order it leads to (other windows may have come or
// gone meanwhile); a raise or lower whose outcome is not foreseen only once the window manager has had its time;
// any restack once that time is over.
TEST(StackPlanTest, ARestackIsAnsweredWhenTheStackShowsItOrItsTimeIsOver) {
  const auto t0 = std::chrono::steady_clock::now();
  const auto later = t0 + plat::kRestackAnswerLimit;
  const plat::SentRestack plan{true, t0, 9, 5, {1, 9, 5, 2}};
  const plat::SentRestack raise{true, t0, 0, 0, {}};
  const plat::SentRestack none{};
  const struct {
    const char* name;
    const plat::SentRestack& sent;
    Stack stack;
    std::chrono::steady_clock::time_point now;
    bool answered;
  } cases[] = {
      {"nothing sent", none, {1, 2}, t0, true},
      {"the plan's order", plan, {1, 9, 5, 2}, t0, true},
      {"the plan's order among others", plan, {7, 1, 9, 8, 5, 2}, t0, true},
      {"the order it was sent from", plan, {1, 5, 2, 9}, t0, false},
      {"half carried out", plan, {9, 1, 5, 2}, t0, false},
      {"one of its windows gone", plan, {1, 9, 5}, t0, false},
      {"its time over", plan, {1, 5, 2, 9}, later, true},
      {"a raise just sent", raise, {1, 9, 5, 2}, t0 + std::chrono::milliseconds(1), false},
      {"a raise whose time is over", raise, {1, 9, 5, 2}, later, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::RestackAnswered(c.sent, c.stack, c.now), c.answered);
  }
}

// Window 9 is asked for below window 5, on every frame: nothing is sent while it stands there and nothing of ours is
// on its way; a raise of ours on its way means the place seen cannot be trusted; the plan for these two windows on
// its way is waited for, not sent again, until it shows or its time is over.
TEST(StackPlanTest, NextActionSendsOnlyWhatIsNeeded) {
  using plat::StackAction;
  const auto t0 = std::chrono::steady_clock::now();
  const auto soon = t0 + std::chrono::milliseconds(1);
  const auto later = t0 + plat::kRestackAnswerLimit;
  const plat::SentRestack none{};
  const plat::SentRestack raise{true, t0, 0, 0, {}};
  const plat::SentRestack plan{true, t0, 9, 5, {1, 9, 5, 2}};
  const plat::SentRestack otherPlan{true, t0, 8, 5, {8, 5}};
  const struct {
    const char* name;
    plat::SentRestack sent;
    Stack stack;
    std::chrono::steady_clock::time_point now;
    StackAction action;
    StackSeen seen;
  } cases[] = {
      {"in place", none, {1, 9, 5, 2}, soon, StackAction::kNothing, StackSeen::kSettled},
      {"elsewhere", none, {1, 5, 2, 9}, soon, StackAction::kPlan, StackSeen::kSettled},
      {"seen in place while a raise of ours is on its way", raise, {1, 9, 5, 2}, soon, StackAction::kPlan,
       StackSeen::kRestackUnanswered},
      {"seen in place after a raise had its time", raise, {1, 9, 5, 2}, later, StackAction::kNothing,
       StackSeen::kSettled},
      {"its plan on its way", plan, {1, 5, 2, 9}, soon, StackAction::kWait, StackSeen::kSettled},
      {"its plan carried out", plan, {1, 9, 5, 2}, soon, StackAction::kNothing, StackSeen::kSettled},
      {"its plan refused for its whole time", plan, {1, 5, 2, 9}, later, StackAction::kPlan, StackSeen::kSettled},
      {"seen in place while a plan for another window is on its way", otherPlan, {1, 9, 5, 8}, soon,
       StackAction::kPlan, StackSeen::kRestackUnanswered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::SentRestack sent = c.sent;
    StackSeen seen = StackSeen::kRestackUnanswered;
    EXPECT_EQ(plat::NextStackAction(sent, c.stack, 9, 5, c.now, seen), c.action);
    if (c.action == StackAction::kPlan) {
      EXPECT_EQ(seen, c.seen);
    }
    // Only what is still on its way is remembered.
    EXPECT_EQ(sent.pending, c.action == StackAction::kWait);
  }
}

}  // namespace
