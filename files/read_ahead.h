// The read-ahead cache as the file lookup sees it: decoded images that a script asked to prepare.
// FIXME: the read-ahead thread, its request ring and the cache itself are missing: the cache is always empty and
// the locator never finds anything in it.
#pragma once

#include <string>

#include "files/loaded_file.h"

// The locator of the read-ahead cache: 4 (source, group, index and type set) when the name is cached, else 0.
int FindCachedFile(LoadedFile& record, const std::string& name);
