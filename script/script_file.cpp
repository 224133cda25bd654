/*
 * Loads the script file list and the compiled script files, and keeps them in tables indexed by
 * file number. ParseScriptFileList reads the file count, makes the file, name and value tables
 * through AllocScriptFileTable, and fills in the names and values. LoadScriptFile and
 * LoadScriptFileFromBytes check the number and return at once for a file already loaded. Otherwise
 * BuildScriptFile checks the header's four section sizes against the image and unscrambles each
 * section in place with g_ScriptKey. It then fills the per-instruction arrays, checks every
 * argument record, resolves literal labels, stores the record and sets up the file's variables.
 * The list has to be parsed before any file loads, because the file table only exists after that.
 */
#include "script/script_file.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/byte_reader.h"
#include "base/pixel_alloc.h"
#include "core/errors.h"
#include "files/file_access.h"
#include "script/command_list.h"
#include "script/expression.h"
#include "script/labels.h"
#include "script/scheduler.h"
#include "script/script_errors.h"
#include "script/variables.h"

// BuildScriptFile passes it to ScrambleSection for each of a file's four sections.
uint8_t g_ScriptKey[4] = {};
uint32_t g_ScriptFileCount = 0;
ScriptFile** g_ScriptFileTable = nullptr;
std::string* g_ScriptFileNames = nullptr;
uint32_t* g_ScriptFileValues = nullptr;

namespace {

const char kListName[] = "qvbin\\qvt_list.qbn";

// Used on fully built records and also on half-built ones from BuildScriptFile's failure paths.
void FreeScriptFile(ScriptFile* f) {
  if (!f) return;
  FreeZeroed(f->mHandlers.paused);
  FreeZeroed(f->mHandlers.own);
  FreeZeroed(f->mCommandValues);
  FreeZeroed(f->mArgCounts);
  FreeZeroed(f->mCodes);
  FreeZeroed(f->mFirstArg);
  delete f;
}

// Leaves g_ScriptFileCount unchanged, and nulls all three pointers so that a later call or a new
// allocation starts from nothing.
void FreeTables() {
  if (g_ScriptFileTable)
    for (uint32_t i = 0; i < g_ScriptFileCount; ++i) FreeScriptFile(g_ScriptFileTable[i]);
  delete[] g_ScriptFileTable;
  delete[] g_ScriptFileNames;
  delete[] g_ScriptFileValues;
  g_ScriptFileTable = nullptr;
  g_ScriptFileNames = nullptr;
  g_ScriptFileValues = nullptr;
}

// The number is zero-padded to five digits, so 7 gives "qvbin\qvt00007.qbn"; larger numbers simply
// take more digits, and 40 bytes hold any uint32_t.
std::string FileName(uint32_t n) {
  char b[40];
  std::snprintf(b, sizeof b, "qvbin\\qvt%05u.qbn", n);
  return b;
}

// Returns -1 so that callers can report and return in one statement.
int Damaged(const std::string& name) {
  ReportErrorF(kErrCorruptFile, true, name);
  return -1;
}

// True when a record's length field holds a command index (a jump target) instead of an expression length.
bool IsTargetRecord(uint8_t code, uint32_t position) {
  // `position` counts records from 1, so 2 means the instruction's second argument record.
  return (code == qbn::kSlotJumpIfFalse && position == 2) ||
         (code == qbn::kSlotBeginBlock && (position == 2 || position == 3)) ||
         (code == qbn::kSlotBeginLoop && position == 2);
}

// Checks every record of the file: argument ids, expression ranges, label indices and jump targets.
bool CheckRecords(const ScriptFile& f) {
  // Known codes limit the argument ids to the command list's count; unknown codes are limited only
  // by kMaxArgumentIds.
  for (uint32_t pc = 0; pc < f.mCommandCount; ++pc) {
    uint8_t code = f.mCodes[pc];
    uint32_t argLimit = code < qbn::kCommandSlotCount ? g_CommandList[code].argCount : qbn::kMaxArgumentIds;
    const uint8_t* rec = f.mFirstArg[pc];
    for (uint32_t p = 1; p <= f.mArgCounts[pc]; ++p, rec += qbn::kArgRecordSize) {
      uint8_t id = rec[qbn::arg::kId];
      uint32_t length = GetU32(rec + qbn::arg::kLength);
      uint32_t offset = GetU32(rec + qbn::arg::kOffset);
      if (id >= qbn::kMaxArgumentIds || id >= argLimit) return false;
      if (IsTargetRecord(code, p)) {
        if (length >= f.mCommandCount) return false;
        continue;
      }
      // A first-record length at or above kResolvedLabelFlag already holds a label index, namely
      // the length minus the flag, and that index must be below g_LabelCount.
      if (code == qbn::kSlotJumpToLabel && p == 1 && length >= qbn::kResolvedLabelFlag) {
        if (length - qbn::kResolvedLabelFlag >= g_LabelCount) return false;
        continue;
      }
      // The sum is taken in 64 bits so it cannot wrap: offset 0xFFFFFFF0 with length 0x20 gives
      // 0x100000010, which lies past any section and is rejected.
      if (static_cast<uint64_t>(offset) + length > f.mExpressionSize) return false;
    }
  }
  return true;
}

// Labels named by literal texts are looked up once, at load time: a jump keeps the label index in its first
// record's length field, a call in the u16 at byte 2 of its label records.
void ResolveLabels(ScriptFile& f) {
  // Holds the text form of each label expression during evaluation.
  char* text = static_cast<char*>(AllocZeroed(kTextBufferSize));
  if (!text) return;  // the labels are looked up when the commands run
  // Expressions are evaluated between InitOperatorTable(0) and InitOperatorTable(1), and the table
  // is set back to 1 before the function returns.
  InitOperatorTable(0);
  for (uint32_t pc = 0; pc < f.mCommandCount; ++pc) {
    uint8_t code = f.mCodes[pc];
    if (code != qbn::kSlotJumpToLabel && code != qbn::kSlotCallLabel) continue;
    uint8_t* rec = const_cast<uint8_t*>(f.mFirstArg[pc]);
    for (uint32_t p = 1; p <= f.mArgCounts[pc]; ++p, rec += qbn::kArgRecordSize) {
      // For a jump only the first record names the label; for a call only the records with id 0
      // do.
      if (code == qbn::kSlotJumpToLabel && p > 1) break;
      if (code == qbn::kSlotCallLabel && rec[qbn::arg::kId] != 0) continue;
      uint32_t length = GetU32(rec + qbn::arg::kLength);
      uint32_t offset = GetU32(rec + qbn::arg::kOffset);
      if (code == qbn::kSlotJumpToLabel && length >= qbn::kResolvedLabelFlag) break;
      // Cleared before the lookup, so a label that cannot be resolved leaves 0 here instead of the
      // file's own bytes.
      if (code == qbn::kSlotCallLabel) PutU16(rec + qbn::arg::kType, 0);
      uint32_t n = EvalExprAsText(text, f.mExpressions + offset, length);
      // An expression that cannot be evaluated at load time, or that fails, stays unresolved and
      // is looked up when the command runs.
      if (g_EvalUnresolvable || g_EvalFailed) continue;
      int32_t label = FindLabel(text, n);
      if (label < 0) continue;
      // For example, label 5 is stored as kResolvedLabelFlag + 5. A call stores the index only
      // when it fits in 16 bits; a larger index stays unresolved.
      if (code == qbn::kSlotJumpToLabel)
        PutU32(rec + qbn::arg::kLength, static_cast<uint32_t>(label) + qbn::kResolvedLabelFlag);
      else if (label <= 0xFFFF)
        PutU16(rec + qbn::arg::kType, static_cast<uint16_t>(label));
    }
  }
  InitOperatorTable(1);
  FreeZeroed(text);
}

// Builds the file's tables from its unscrambled image. 0, or -1 after a report.
int BuildScriptFile(uint32_t n, FileBlock image, uint32_t size) {
  const std::string name = FileName(n);
  uint8_t* data = image.get();
  ByteReader r(data, size);
  uint32_t count, sizes[4];
  // The header gives the command count and the sizes of the four sections. The sections follow the
  // header back to back: commands, argument records, expressions and source lines.
  if (!r.Seek(qbn::kScriptCountOffset) || !r.U32(count) || !r.U32(sizes[0]) || !r.U32(sizes[1]) || !r.U32(sizes[2]) ||
      !r.U32(sizes[3]))
    return Damaged(name);
  uint64_t offsets[4];
  uint64_t at = qbn::kScriptHeaderSize;
  for (int s = 0; s < 4; ++s) {
    offsets[s] = at;
    at += sizes[s];
  }
  // The offsets are added up in 64 bits, so four large sizes cannot wrap around to a total that
  // looks small enough.
  if (at > size) return Damaged(name);
  if (static_cast<uint64_t>(count) * qbn::kCommandRecordSize > sizes[0] ||
      static_cast<uint64_t>(count) * qbn::kLineRecordSize > sizes[3])
    return Damaged(name);
  // Unscrambling happens only after every section is known to lie inside the image.
  for (int s = 0; s < 4; ++s) qbn::ScrambleSection(data + offsets[s], sizes[s], g_ScriptKey);

  ScriptFile* f = new (std::nothrow) ScriptFile();
  if (!f) {
    ReportError(kErrOutOfMemory, true);
    return -1;
  }
  // Allocates at least one element, so a file with no commands still gets non-null arrays and the
  // failure test below stays meaningful.
  size_t c = count ? count : 1;
  f->mCommandCount = count;
  f->mNumber = static_cast<uint16_t>(n);
  f->mHandlers.paused = static_cast<CommandHandler*>(AllocZeroed(c * sizeof(CommandHandler)));
  f->mHandlers.own = static_cast<CommandHandler*>(AllocZeroed(c * sizeof(CommandHandler)));
  f->mCommandValues = static_cast<uint16_t*>(AllocZeroed(c * sizeof(uint16_t)));
  f->mArgCounts = static_cast<uint8_t*>(AllocZeroed(c));
  f->mCodes = static_cast<uint8_t*>(AllocZeroed(c));
  f->mFirstArg = static_cast<const uint8_t**>(AllocZeroed(c * sizeof(uint8_t*)));
  if (!f->mHandlers.paused || !f->mHandlers.own || !f->mCommandValues || !f->mArgCounts || !f->mCodes ||
      !f->mFirstArg) {
    FreeScriptFile(f);
    ReportError(kErrOutOfMemory, true);
    return -1;
  }
  const uint8_t* commands = data + offsets[0];
  const uint8_t* args = data + offsets[1];
  uint64_t argBytes = 0;
  // Argument records lie one after another in their section, so each instruction's first record
  // sits at the running total. With 12-byte records and argument counts 2, 0 and 3, the offsets
  // are 0, 24 and 24.
  for (uint32_t pc = 0; pc < count; ++pc) {
    const uint8_t* cmd = commands + pc * qbn::kCommandRecordSize;
    uint8_t code = cmd[0];
    f->mCodes[pc] = code;
    f->mArgCounts[pc] = cmd[1];
    f->mCommandValues[pc] = GetU16(cmd + 2);
    f->mFirstArg[pc] = args + argBytes;
    argBytes += static_cast<uint64_t>(cmd[1]) * qbn::kArgRecordSize;
    f->mHandlers.paused[pc] = PausedStep;
    // Codes outside the command table get CmdUnknown.
    f->mHandlers.own[pc] = code < qbn::kCommandSlotCount ? g_CommandHandlerTable[code] : CmdUnknown;
  }
  f->mExpressions = data + offsets[2];
  f->mExpressionSize = sizes[2];
  f->mLines = data + offsets[3];
  // argBytes is tested before CheckRecords, which relies on short-circuiting, so no record pointer
  // is read before it is known to lie inside the argument section.
  if (argBytes > sizes[1] || !CheckRecords(*f)) {
    FreeScriptFile(f);
    return Damaged(name);
  }
  // The record takes ownership of the image only after all checks pass, since every section
  // pointer above points into it.
  f->mImage = std::move(image);
  f->mImageSize = size;
  ResolveLabels(*f);
  // The file goes into the table before InitScriptVariables runs, and it stays there whatever that
  // call returns.
  g_ScriptFileTable[n] = f;
  return InitScriptVariables(static_cast<int32_t>(n));
}

}  // namespace

uint32_t ScriptFile::Line(uint32_t pc) const { return pc < mCommandCount ? GetU32(mLines + 4 * pc) : 0; }

void SetScriptKeyWord(uint32_t word) { qbn::KeyBytesFromWord(word, g_ScriptKey); }

// The tables always have at least one entry. They are value-initialised, so every file slot starts
// as null (not loaded) and every value as 0. If any allocation fails, all three tables are freed.
int AllocScriptFileTable() {
  FreeTables();
  size_t n = g_ScriptFileCount ? g_ScriptFileCount : 1;
  g_ScriptFileTable = new (std::nothrow) ScriptFile*[n]();
  g_ScriptFileNames = new (std::nothrow) std::string[n];
  g_ScriptFileValues = new (std::nothrow) uint32_t[n]();
  if (!g_ScriptFileTable || !g_ScriptFileNames || !g_ScriptFileValues) {
    FreeTables();
    ReportError(kErrOutOfMemory, true);
    return -1;
  }
  return 0;
}

int ParseScriptFileList(std::span<const uint8_t> file) {
  ByteReader r(file);
  uint32_t count;
  // FitsItems checks that `count` entries of at least kListEntryFixed bytes fit in the data, so a
  // damaged count cannot make huge tables.
  if (!r.Seek(qbn::kListCountOffset) || !r.U32(count) || !r.FitsItems(count, qbn::kListEntryFixed)) {
    Damaged(kListName);
    return 1;
  }
  g_ScriptFileCount = count;
  if (AllocScriptFileTable() != 0) return 1;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t number, length, value;
    const uint8_t* name;
    // Each entry holds a file number, a name length, the name bytes, kListUnreadBytes skipped
    // bytes and a value.
    if (!r.U32(number) || !r.U32(length) || !r.View(length, name) || !r.Skip(qbn::kListUnreadBytes) || !r.U32(value)) {
      Damaged(kListName);
      return 1;
    }
    // The number indexes the name table, so it must be below the count.
    if (number >= count) {
      ReportErrorF(kErrScriptNumber, true, static_cast<int32_t>(number));
      return 1;
    }
    g_ScriptFileNames[number].assign(reinterpret_cast<const char*>(name), length);
    g_ScriptFileValues[i] = value;
  }
  return 0;
}

int LoadScriptFileList() {
  LoadedFile f;
  if (LoadFile(f, kListName, 1, 1) != 0) return 1;
  return ParseScriptFileList(std::span<const uint8_t>(f.data.get(), f.size));
}

int LoadScriptFileFromBytes(uint32_t n, std::span<const uint8_t> bytes) {
  if (n >= g_ScriptFileCount || !g_ScriptFileTable) {
    ReportScriptErrorF(kErrScriptNumber, true, static_cast<int32_t>(n));
    return -1;
  }
  if (g_ScriptFileTable[n]) return 0;
  // The bytes are copied, because the built record keeps pointers into its own image and the
  // sections are unscrambled in place; the caller's bytes stay untouched.
  FileBlock image = AllocFileBlock(bytes.size());
  if (!image) {
    ReportError(kErrOutOfMemory, true);
    return -1;
  }
  if (!bytes.empty()) std::memcpy(image.get(), bytes.data(), bytes.size());
  return BuildScriptFile(n, std::move(image), static_cast<uint32_t>(bytes.size()));
}

int LoadScriptFile(uint32_t n) {
  if (n >= g_ScriptFileCount || !g_ScriptFileTable) {
    ReportScriptErrorF(kErrScriptNumber, true, static_cast<int32_t>(n));
    return -1;
  }
  if (g_ScriptFileTable[n]) return 0;
  LoadedFile f;
  if (LoadFile(f, FileName(n), 1, 1) != 0) return -1;
  uint32_t size = f.size;
  return BuildScriptFile(n, std::move(f.data), size);
}

// Also clears the script key.
void FreeScriptFilesForTests() {
  FreeTables();
  g_ScriptFileCount = 0;
  std::memset(g_ScriptKey, 0, sizeof g_ScriptKey);
}
