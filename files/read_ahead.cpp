#include "files/read_ahead.h"

#include "core/runtime_state.h"

int FindCachedFile(LoadedFile&, const std::string&) {
  ScopedLock lock(g_ReadAheadLock);
  return 0;
}
