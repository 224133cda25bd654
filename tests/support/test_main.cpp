// The test binaries' main: gtest's, with the engine and the process put back to their start state before every
// test, so that a whole binary run in any order gives each test the state a process of its own would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/next_test.h"

namespace {

class PrepareEachTest : public testing::EmptyTestEventListener {
 public:
  // Runs before the fixture is made.
  void OnTestStart(const testing::TestInfo&) override { PrepareNextTest(); }
};

// The games the tests start (and the ones they kill) keep their lock and window files in a runtime folder of the
// test program's own, which goes with it: a killed game's files would otherwise pile up in the player's folder, one
// pair for every temporary game folder.
class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder() {
    // A test program that a test starts again (a child that is killed, say) uses its parent's folder.
    const char* inherited = std::getenv("XDG_RUNTIME_DIR");
    if (inherited && std::filesystem::path(inherited).filename().string().rfind(kPrefix, 0) == 0) return;
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(kPrefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data())) {
      path_ = pattern;
      setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
  }
  ~PrivateRuntimeFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }

 private:
  static constexpr const char* kPrefix = "qvtest-run-";
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  const PrivateRuntimeFolder runtime;
  KeepProcessStart();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new PrepareEachTest);
  return RUN_ALL_TESTS();
}
