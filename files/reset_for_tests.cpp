/*
 * Test helpers for the files code: the start-value list, stopping the I/O thread, and resetting
 * the ring.
 */
#include "files/reset_for_tests.h"

#include "files/file_io_thread.h"
#include "files/read_ahead.h"

std::vector<const StartValues*>& FilesStartValues() {
  // A function-local static exists before any static initializer that uses it.
  static std::vector<const StartValues*> lists;
  return lists;
}

void StopFilesForTests() { StopFileIoThread(); }

void ResetFilesStateForTests() {
  ClearReadAheadQueue();
  RestoreStartValues(FilesStartValues());
}
