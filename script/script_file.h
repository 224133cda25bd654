// The compiled script files qvbin\qvt%05d.qbn and the script file list qvbin\qvt_list.qbn. Script files load on
// demand, once each, and stay in memory for the run: the loaded structures point into the file's image.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/loaded_file.h"
#include "script/command_table.h"

// Per instruction, the handler to call in each mode: [0] the pause-aware step, [1] the command's own handler.
struct InstructionHandlerTables {
  CommandHandler* paused = nullptr;
  CommandHandler* own = nullptr;
  CommandHandler* operator[](int mode) const { return mode ? own : paused; }
};

struct ScriptFile {
  uint32_t mCommandCount = 0;
  InstructionHandlerTables mHandlers;
  uint16_t* mCommandValues = nullptr;
  uint8_t* mArgCounts = nullptr;
  uint8_t* mCodes = nullptr;            // the command code of each instruction
  const uint8_t** mFirstArg = nullptr;  // each instruction's first ArgRecord (12 bytes each)
  const uint8_t* mExpressions = nullptr;
  uint32_t mExpressionSize = 0;
  const uint8_t* mLines = nullptr;  // u32 source line per instruction
  uint16_t mNumber = 0;
  FileBlock mImage;  // the unscrambled file; everything above points into it
  uint32_t mImageSize = 0;

  uint32_t Line(uint32_t pc) const;
};

// The 4-byte script key (start-up copies the key word into it, most significant byte first).
extern uint8_t g_ScriptKey[4];
void SetScriptKeyWord(uint32_t word);

extern uint32_t g_ScriptFileCount;
extern ScriptFile** g_ScriptFileTable;  // by file number; null until loaded
extern std::string* g_ScriptFileNames;  // by file number (Shift-JIS)
extern uint32_t* g_ScriptFileValues;    // by position in the list

// Reads qvbin\qvt_list.qbn (and makes the file table). 0, or 1 after a report.
int LoadScriptFileList();
int ParseScriptFileList(std::span<const uint8_t> file);
// Makes the file, name and value tables for g_ScriptFileCount files. 0, or -1 after a report.
int AllocScriptFileTable();

// Loads script file n unless it is loaded. 0 when the file is loaded (now or before), -1 after a report: a file
// that cannot be read or is damaged is never left behind as an empty record.
int LoadScriptFile(uint32_t n);
// Loads a script file from bytes held in memory (tests and fuzzing): the same checks and reports.
int LoadScriptFileFromBytes(uint32_t n, std::span<const uint8_t> bytes);

// Frees every loaded file and the tables (tests).
void FreeScriptFilesForTests();
