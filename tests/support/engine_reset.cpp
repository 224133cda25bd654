#include "tests/support/engine_reset.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/reset_for_tests.h"
#include "base/reset_for_tests.h"
#include "core/reset_for_tests.h"
#include "files/reset_for_tests.h"
#include "graphics/reset_for_tests.h"
#include "objects/reset_for_tests.h"
#include "pixels/reset_for_tests.h"
#include "platform/reset_for_tests.h"
#include "platform/sdl/reset_for_tests.h"
#include "plugins/reset_for_tests.h"
#include "render/reset_for_tests.h"
#include "save/reset_for_tests.h"
#include "script/reset_for_tests.h"
#include "sound/reset_for_tests.h"

namespace {

// SDL unloads the GL and D-Bus libraries when it stops; the leak check at the end still needs their code to name
// what they keep, so they are kept loaded.
void KeepDisplayLibrariesLoaded() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        const char* n = info->dlpi_name;
        if (n && (std::strstr(n, "dbus") || std::strstr(n, "_dri.so") || std::strstr(n, "libGL") ||
                  std::strstr(n, "libEGL") || std::strstr(n, "libLLVM") || std::strstr(n, "libSDL")))
          static_cast<std::vector<std::string>*>(out)->push_back(n);
        return 0;
      },
      &names);
  for (const std::string& n : names) dlopen(n.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

void ResetEngineGlobalsForTest() {
  KeepDisplayLibrariesLoaded();
  // A thread reads the state of its own folder and of those below it.
  StopAppForTests();
  StopSaveForTests();
  StopSoundForTests();
  StopGraphicsForTests();
  StopFilesForTests();
  StopPluginsForTests();
  StopPixelsForTests();
  StopPlatformSdlForTests();
  StopPlatformForTests();

  ResetBaseStateForTests();
  ResetPlatformStateForTests();
  ResetCoreStateForTests();
  ResetPixelsStateForTests();
  ResetObjectsStateForTests();
  ResetPluginsStateForTests();
  ResetFilesStateForTests();
  ResetScriptStateForTests();
  ResetGraphicsStateForTests();
  ResetRenderStateForTests();
  ResetSoundStateForTests();
  ResetAppStateForTests();
}
