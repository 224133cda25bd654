// The image decode thread: one job slot, filled by a requester under g_DecodeLock with a file already read into
// memory, the layer record that receives the picture and the image type. The thread runs the type's decoder on the
// file's bytes, makes the reports of a failed decode, hands a decoded picture to that record (width, height and
// the transparency flag reach it only then, so a failed decode leaves the earlier picture whole), replaces fully
// transparent pixels by the transparent colour, frees the file's bytes and tells the requester the result.
//
// Every job ends with a result the requester receives, whatever happened (an unknown type, a missing module, a
// decoder failure): the thread goes on with the next job. A requester never waits for ever: its waits end when
// its job is over or the thread has ended.
#pragma once

#include <cstdint>
#include <string>

#include "files/loaded_file.h"
#include "platform/sync.h"

struct LayerRecord;

constexpr size_t kDecodeNameSize = 261;  // the file name in the slot, terminator included (used in reports)

// The job slot. Written by the requester under g_DecodeLock, read by the thread between the start and the done
// event.
struct ImageDecodeJob {
  char name[kDecodeNameSize] = {};
  LoadedFile* source = nullptr;        // its data is read by the decoder and freed by the thread after the job
  LayerRecord* destination = nullptr;  // receives width, height, transparency flag and pixels
  uint32_t type = 0;                   // image type code 1..9
  int32_t result = 0;                  // 0 success, negative failure
  bool reported = false;               // an engine error was reported for the job
  bool boxShown = false;               // a message box told of the job's failure
};

// The end of an image request: 0 decoded, or a negative failure; and whether an engine error was reported on the
// way (a message box alone is none), so that a caller knows whether the player has learnt of the failure.
struct ImageRequestResult {
  int32_t result = -1;
  bool reported = false;
  bool boxShown = false;  // the decoder's failure was shown in a message box
};
extern ImageDecodeJob g_ImageDecodeJob;

// The thread's events, all manual reset. start: a job is in the slot. taken: the decoder no longer needs the
// slot's contents to stay put. done: the job is over (initially set). They wake waiters; each waiter also checks
// the job's real progress, so a spurious set (the file I/O thread sets taken and done when it ends) releases no
// requester early.
extern Event g_DecodeStartEvent;
extern Event g_DecodeTakenEvent;
extern Event g_DecodeDoneEvent;

// Starts the thread (once). StopImageDecodeThread sets g_AbortAll, wakes the thread and joins it; a job being
// decoded is finished first.
void StartImageDecodeThread();
void StopImageDecodeThread();
bool ImageDecodeThreadAlive();

// The thread procedure; returns 0 when it ends (after its next wake-up once g_AbortAll is set).
int ImageDecodeThreadMain();

// Hands one file to the thread and waits for the picture. `name` is used in reports (cut to 260 bytes); `record`
// holds the file's bytes, which the thread frees (record.data is null afterwards); `layer` receives the picture
// and its transparency flag. Result 0 decoded; -1 the engine stops (g_AbortAll) or the thread does not run;
// another negative number: the decoder's failure (most come with a report or a message box; a PNG whose header
// cannot be read, a JPEG the library refuses, an unknown type and the types without a decoder fail silently). The
// layer's decode-pending flag is set for the time of the hand-over and cleared on every path.
ImageRequestResult RequestImageDecode(const std::string& name, LoadedFile& record, LayerRecord* layer, uint32_t type);

// Tells the thread that a job is on its way (the caller is about to read an image's file). A sleeping thread wakes
// now and, when it runs on another processor than the caller, polls for the job for up to 2 ms before it sleeps
// again, so that the hand-over finds it awake. A nudge starts no job.
void NudgeImageDecodeThread();

// For diagnosis and tests: jobs finished, nudges the thread has answered, whether it polls for a job now.
struct ImageDecodeStats {
  uint64_t jobsDone = 0;
  uint64_t nudgesTaken = 0;
  bool polling = false;
};
ImageDecodeStats GetImageDecodeStats();
// How long a nudged thread polls (2,000 us), and whether it polls on the nudger's processor too.
void SetImageDecodePollForTests(int64_t microseconds, bool anyProcessor);

// Sets the taken and done events, so that any requester waiting on them looks again whether its job is over.
void WakeImageDecodeRequesters();
