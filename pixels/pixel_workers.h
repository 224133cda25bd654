// The pixel worker threads: N workers share the row work of the compositor, the presentation scalers, the CG
// resize and rotation and the texture transfer. A poster fills the job records, starts the workers and works along
// with them: the rows are cut into pieces that the poster and the workers take in turn (a handler may therefore
// be called several times per post, each time for a disjoint run of rows), and the post returns when every one is
// done.
//
// Adding a job kind takes one handler (void(const PixelJob&)) and one row in pixels/pixel_job_kinds.cpp, or, for a
// kind of a higher folder, one RegisterPixelJobKind call at start-up. The handler reads its parameters from the
// poster's record (a struct derived from PixelJobParams) and writes only the rows [firstRow, endRow) of its own band.
#pragma once

#include <cstdint>

enum PixelJobKind : int32_t {
  kJobStretchNearest = 11,
  kJobStretchBilinear = 21,
  kJobStretchBilinearAlt = 29,  // has no poster
  kJobResize = 41,
  kJobTextureTransfer = 42,  // the worker only signals done
  kJobRotate = 51,
  kJobBlendOpaque = 101,
  kJobBlendMasked = 102,
  kJobBlendSrcAlpha = 103,
  kJobBlendMaskedSrcAlpha = 104,
};

// The base of every kind's parameter record. The poster owns the record; workers only read it while the post runs.
struct PixelJobParams {};

// One worker's job.
struct PixelJob {
  int32_t kind = 0;
  int32_t worker = 0;    // index of the worker running it
  int32_t firstRow = 0;  // the band: rows [firstRow, endRow)
  int32_t endRow = 0;
  const PixelJobParams* params = nullptr;
};

using PixelJobHandler = void (*)(const PixelJob& job);

struct PixelJobKindRow {
  int32_t kind;
  const char* name;
  PixelJobHandler run;  // null: the kind has no work (the worker only signals done)
};

// The kind table (pixels/pixel_job_kinds.cpp): the kinds of this folder, and those a higher layer registers (the
// compositor's blends). A kind without a handler runs nothing.
PixelJobHandler FindPixelJobHandler(int32_t kind);
// Gives a kind (0..255) its handler; a later call replaces it. Safe while the workers run.
void RegisterPixelJobKind(int32_t kind, PixelJobHandler run);

// Starts `count` workers (1..64); 0 on success. A thread that cannot be started shows the start-up message and
// returns -1 (the workers already running are kept and stopped by StopPixelWorkers).
int StartPixelWorkers(int count);
// Wakes every worker, lets it end without running a job, and joins it. Safe to call when none was started.
void StopPixelWorkers();
// Stops the workers and puts their counts back to 0.
void ResetPixelWorkersForTests();
// Number of workers running (0 before StartPixelWorkers).
int PixelWorkerCount();

// Runs a job of `kind` over the rows [firstRow, firstRow + rowCount), in pieces taken by the workers and the
// calling thread, and returns when every piece is done. Posts from several threads are taken one at a time. Without workers the
// whole range runs on the calling thread. Returns 0, or -1 when the abort flag stopped the work (bands may be
// left undone then).
int PostPixelJobs(int32_t kind, int32_t firstRow, int32_t rowCount, const PixelJobParams* params);

// Statistics for diagnosis only, taken once the workers are at rest: starts handed out, jobs finished.
struct PixelWorkerStats {
  uint64_t started = 0;
  uint64_t done = 0;
};
PixelWorkerStats GetPixelWorkerStats();
