// The test binaries' main: gtest's, with the engine and the process put back to their start state before every
// test, so that a whole binary run in any order gives each test the state a process of its own would.
#include <gtest/gtest.h>

#include "tests/support/next_test.h"

namespace {

class PrepareEachTest : public testing::EmptyTestEventListener {
 public:
  // Runs before the fixture is made.
  void OnTestStart(const testing::TestInfo&) override { PrepareNextTest(); }
};

}  // namespace

int main(int argc, char** argv) {
  KeepProcessStart();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new PrepareEachTest);
  return RUN_ALL_TESTS();
}
