// The file I/O thread: loose files and pack entries are read here, one request at a time, while the caller
// waits. The request slot is written only under g_FileOpenLock. A failed read sets g_AbortAll and ends the
// thread for good; from then on every request fails at once.
#pragma once

#include <cstdint>
#include <string>

#include "files/hand_over_event.h"
#include "files/loaded_file.h"

constexpr size_t kFileJobNameSize = 1024;

// The request slot.
extern char g_FileJobName[kFileJobNameSize];
extern LoadedFile* g_FileJobRecord;
extern uint32_t g_FileJobKind;             // 1 loose file, 2 pack entry
extern int32_t g_FileJobResult;            // the reader's result, handed back to the caller
extern HandOverEvent g_FileJobEvent;       // wakes the thread (automatic reset, initially clear)
extern HandOverEvent g_FileJobTakenEvent;  // the thread took the request (automatic reset, initially clear)
extern HandOverEvent g_FileJobDoneEvent;   // the read is finished (automatic reset, initially set)

// Starts the thread (once); StopFileIoThread sets g_AbortAll, wakes the thread and joins it.
void StartFileIoThread();
void StopFileIoThread();
// Whether the thread runs and takes requests.
bool FileIoThreadAlive();

void FileIoThreadMain();

// The hand-over: kLoadOk when the thread read the file into the record; kLoadFailed when the read failed (reported
// on the I/O thread), the name does not fit the slot, or the thread has ended (then without waiting).
LoadResult RequestDiskRead(LoadedFile& record, const std::string& name);
// `ran`, when given, tells whether the thread took the job (a pack entry's failure there is reported as an engine
// error).
LoadResult RequestPackRead(LoadedFile& record, const std::string& name, bool* ran = nullptr);

// Reads a whole loose file into the record (on the I/O thread). 0, or -3 after a message.
int ReadDiskFile(LoadedFile& record, const std::string& name);
