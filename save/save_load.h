// Loading one data number from a save's bytes (a file's or an in-memory image's). The whole record is checked
// before anything changes: its place and sizes in the file, the unpacked sizes against what the kind can hold
// before allocating, the decompressed lengths, and every variable or picture it names. Restoring is then all or
// nothing.
#pragma once

#include <cstdint>
#include <span>

struct ObjectNode;

// The message shown for a save that is damaged in a way no engine error names (the file name as its argument).
extern const char kDamagedSaveFormat[];

// Loads data number n (1..1,024) of `file` into the variables, or into `cgNode`'s picture when it is given.
// `name` is the file's name for messages ("(mem)" for an in-memory image), `memImage` whether it is one. 0 when
// the script goes on (also after reporting 102110, no such record), -1 after a report or a message.
int LoadSaveRecord(std::span<const uint8_t> file, const char* name, bool memImage, uint32_t n, ObjectNode* cgNode);

// Data number 1,024: every in-memory image of the record at `offset` replaces its slot. 0 or -1 after a message.
int LoadMemImageRecord(std::span<const uint8_t> file, uint32_t offset, const char* name);
