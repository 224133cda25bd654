#include "platform/file_owner.h"

#include <unistd.h>

#include <utility>

#include "platform/reset_for_tests.h"

namespace plat {

namespace {
std::function<bool(const struct stat&)> g_foreignForTests;
const StartValues kStart(PlatformStartValues(), g_foreignForTests);
}  // namespace

bool OwnedByUser(const struct stat& st) {
  if (g_foreignForTests && g_foreignForTests(st)) return false;
  return st.st_uid == geteuid();
}

void SetForeignFilesForTests(std::function<bool(const struct stat&)> foreign) {
  g_foreignForTests = std::move(foreign);
}

}  // namespace plat
