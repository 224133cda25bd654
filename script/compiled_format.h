// Layouts of the compiled data and script files (qvbin\*.qbn) and of the compiled expressions inside them. The
// loaders of the runtime and the writers of qvmake both take their constants from here; this header includes
// nothing from the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbn {

// Every compiled file starts with 8 bytes that the loaders do not read (the writers put a tag there).
constexpr size_t kUnreadHeader = 8;

// ---- Script table header qvbin\qvt.qbn ----
constexpr uint32_t kScriptTableVersion = 500;
constexpr size_t kQvtVersionOffset = 4;
constexpr size_t kQvtVariableCountOffset = 8;  // the highest variable id V (the table has V + 1 entries)
constexpr size_t kQvtKeptValueOffset = 12;     // read back through system variable 124
constexpr size_t kQvtSize = 16;

// ---- Command list qvbin\qvc.qbn ----
constexpr int kCommandSlotCount = 121;  // the command handler table; a list with fewer entries is refused
constexpr size_t kQvcCountOffset = 8;
constexpr size_t kQvcEntriesOffset = 16;
constexpr int kErrnoTextCount = 37;
constexpr size_t kKeyTableSize = 256;
constexpr int kMaxArgumentIds = 100;  // argument ids 0..99

enum ArgKind : uint8_t { kArgNumber = 0, kArgText = 1, kArgRaw = 2 };
constexpr uint8_t kMaxCheckType = 28;

// ---- Script file list qvbin\qvt_list.qbn ----
constexpr size_t kListCountOffset = 8;
constexpr size_t kListEntriesOffset = 12;
constexpr size_t kListEntryFixed = 28;  // i32 number, u32 name length, name, 16 unread bytes, u32 value
constexpr size_t kListUnreadBytes = 16;

// ---- Variable list qvbin\qvv.qbn ----
constexpr size_t kQvvCountOffset = 8;  // u16
constexpr size_t kQvvEntriesOffset = 10;
constexpr size_t kQvvEntryFixed = 8;  // scope, kind, file, id, type, dimension count
constexpr int kMaxDimensions = 9;
enum VarScope : uint8_t { kScopeProgram = 1, kScopeFile = 2, kScopeProgram3 = 3 };
enum VarType : uint8_t { kTypeNone = 0, kTypeInt = 1, kTypeFloat = 2, kTypeString = 3 };
constexpr uint32_t kFirstOrdinaryVariable = 1000;  // ids below are system variables

// ---- Label list qvbin\qvl.qbn ----
constexpr size_t kQvlCountOffset = 8;
constexpr size_t kQvlStartTableOffset = 12;  // 256 x u32
constexpr size_t kQvlLabelsOffset = 1036;
constexpr size_t kQvlLabelFixed = 13;  // u8 length, name, u32 hash, u32 command, u16 file, u8 block, u8 loop

// ---- Compiled engine configuration qvbin\qvcfg.qbn ----
namespace cfg {
constexpr size_t kWidth = 16;
constexpr size_t kHeight = 20;
constexpr size_t kShowAtStart = 24;
constexpr size_t kImageOrder = 28;  // 16 bytes
constexpr size_t kSoundOrder = 44;  // 8 bytes
constexpr size_t kThreadedMode = 52;
constexpr size_t kDebugMode = 56;
constexpr size_t kSoundMode = 60;
constexpr size_t kResizable = 64;
constexpr size_t kOptionA = 68;
constexpr size_t kOptionB = 72;
constexpr size_t kAlwaysSearchPacks = 76;
constexpr size_t kPacksNotFirst = 80;
constexpr size_t kTitleLength = 88;  // u16
constexpr size_t kTitle = 90;
constexpr size_t kTitleMax = 128;
}  // namespace cfg

// ---- Compiled script file qvbin\qvt%05d.qbn ----
constexpr size_t kScriptHeaderSize = 32;
constexpr size_t kScriptCountOffset = 8;
constexpr size_t kScriptSectionSizesOffset = 12;  // four u32: commands, arguments, expressions, lines
constexpr size_t kCommandRecordSize = 4;          // u8 code, u8 argument count, u16 value
constexpr size_t kArgRecordSize = 12;
constexpr size_t kLineRecordSize = 4;

// ArgRecord: u8 id, u8 unread, u8 expression type 1..4, u8 value mode, u32 length, u32 offset.
namespace arg {
constexpr size_t kId = 0;
constexpr size_t kType = 2;
constexpr size_t kMode = 3;
constexpr size_t kLength = 4;
constexpr size_t kOffset = 8;
}  // namespace arg

// The label argument of a jump holds, once resolved at load time, the label index plus this flag in its length.
constexpr uint32_t kResolvedLabelFlag = 0x10000000;

// Bytes 0..3 of the 4-byte script key scramble every section of a compiled script file: byte i of a section is
// XORed with key byte i mod 4. The key bytes come from a 32-bit word, most significant byte first.
inline void KeyBytesFromWord(uint32_t word, uint8_t key[4]) {
  key[0] = static_cast<uint8_t>(word >> 24);
  key[1] = static_cast<uint8_t>(word >> 16);
  key[2] = static_cast<uint8_t>(word >> 8);
  key[3] = static_cast<uint8_t>(word);
}
inline void ScrambleSection(uint8_t* data, size_t size, const uint8_t key[4]) {
  for (size_t i = 0; i < size; ++i) data[i] ^= key[i & 3];
}

// ---- Expression tokens: u8 code, u16 payload length, payload ----
constexpr size_t kTokenHeader = 3;
enum Token : uint8_t {
  kTokInt8 = 'B',
  kTokInt16 = 'W',
  kTokInt32 = 'I',
  kTokInt64 = 'L',
  kTokFloat = 'F',
  kTokText = 'M',     // delimiter byte, text, delimiter byte
  kTokVar = 'H',      // kind prefix byte, u32 id
  kTokIndex = 'V',    // kind prefix byte, u32 id; opens an index
  kTokClose = ')',    // closes the innermost index
  kTokBareVar = 'v',  // kind prefix byte, u32 id; the whole variable
  kTokNeg = 'R',
  kTokToText = 's',
  kTokToNumber = 'i',
  kTokAdd = '+',
  kTokSub = '-',
  kTokMul = '*',
  kTokDiv = '/',
  kTokRem = '%',
  kTokEq = '=',
  kTokNe = '!',
  kTokGt = '>',
  kTokLt = '<',
  kTokGe = 'Z',
  kTokLe = 'S',
  kTokBitAnd = 'A',
  kTokBitOr = 'O',
  kTokBitXor = '^',
  kTokAnd = '&',
  kTokOr = '|',
  kTokComma = ',',
};
constexpr size_t kVarPayload = 5;
// Kind prefixes of a variable token: '#' kind 2, '`' kind 1, anything else kind 0.
constexpr uint8_t kKindPrefixRef = '#';
constexpr uint8_t kKindPrefixGrave = '`';

// Expression types of an argument record: which evaluator of a family runs it.
enum ExprType : uint8_t { kExprInt = 1, kExprFloat = 2, kExprTextInt = 3, kExprTextFloat = 4 };

// ---- Command slots that the loaders, the scheduler and the assembler know by number ----
enum Slot : uint8_t {
  kSlotJumpIfFalse = 11,
  kSlotSetEngineOptions = 14,
  kSlotDeclareFloat = 25,
  kSlotJumpToLabel = 42,
  kSlotCallLabel = 43,
  kSlotBeginBlock = 44,
  kSlotJumpToBlockEnd = 45,
  kSlotExitBlocks = 46,
  kSlotRestartBlock = 47,
  kSlotEndBlock = 48,
  kSlotInputSwitches = 49,
  kSlotDeclareInt = 50,
  kSlotLabelExists = 52,
  kSlotAssign = 53,
  kSlotBeginLoop = 55,
  kSlotBreakLoop = 56,
  kSlotContinueLoop = 57,
  kSlotEndLoop = 58,
  kSlotReturn = 79,
  kSlotDeclareString = 92,
  kSlotStartThread = 95,
  kSlotEndThread = 96,
  kSlotGetScriptPosition = 97,
  kSlotStringInfo = 103,
  kSlotWait = 104,
};

// Call and return parameter counts, packed into the command's 16-bit value: integers in bits 3..7, floats as
// (bits 0..2) x 4 + bits 14..15, texts in bits 9..13; each 0..31.
inline uint16_t PackParamCounts(unsigned ints, unsigned floats, unsigned texts) {
  return static_cast<uint16_t>(((ints & 31) << 3) | ((floats >> 2) & 7) | ((floats & 3) << 14) | ((texts & 31) << 9));
}
inline void UnpackParamCounts(uint16_t v, unsigned& ints, unsigned& floats, unsigned& texts) {
  ints = (v >> 3) & 31;
  floats = (v & 7) * 4 + ((v >> 14) & 3);
  texts = (v >> 9) & 31;
}
// Argument ids of the parameters: a call has its label at 0, integers from 1, floats from 17, texts from 33; a
// return has integers from 0, floats from 16, texts from 32. At most 16 of each type.
constexpr unsigned kMaxCallParams = 16;
constexpr uint8_t kCallFirstInt = 1, kCallFirstFloat = 17, kCallFirstText = 33;
constexpr uint8_t kReturnFirstInt = 0, kReturnFirstFloat = 16, kReturnFirstText = 32;

}  // namespace qbn
