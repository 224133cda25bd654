// The read-ahead thread: it serves the ring of files/read_ahead.h one request at a time, reads each file through
// the file-access entry, has the image decode thread decode it into a scratch layer record and keeps the picture
// in the request's cache group. The image loading takes a cached picture with TakeCachedFile.
#pragma once

#include <cstdint>
#include <string>

#include "files/loaded_file.h"

struct LayerRecord;

// Empties the ring and starts the thread (once). StopReadAheadThread sets g_AbortAll, joins the thread and frees
// the cache.
void StartReadAheadThread();
void StopReadAheadThread();

// The thread procedure: the state becomes 0, the queue is served until g_AbortAll, the state becomes 9.
int ReadAheadThreadMain();
// The loop: one request per pass (3 ms pause after it), 20 ms pause while the ring is empty.
void ServiceReadAheadQueue();

// Prepares one picture into group `group`: 0 done (also when the name is already cached), -1 failure (the lookup
// failed, the read failed, the decode failed or stored nothing, the group is outside 0..3), 1 not found or out of
// memory.
int PreloadOneFile(uint32_t group, const std::string& name, int kind);

// Copies the cached picture of `name` into the layer: 0; 1 no longer cached (the caller reads the file as usual);
// -1 no memory (reported); -3 the entry has no pixels (shown).
int TakeCachedFile(LoadedFile& record, const std::string& name, LayerRecord& layer);
