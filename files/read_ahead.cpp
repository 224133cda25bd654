#include "files/read_ahead.h"

#include "app/startup.h"

int FindCachedFile(LoadedFile&, const std::string&) {
  ScopedLock lock(g_ReadAheadLock);
  return 0;
}
