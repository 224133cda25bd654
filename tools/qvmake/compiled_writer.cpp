/*
 * Produces the byte images of the compiled data files and of compiled script files. Each writer
 * fills a fresh Out buffer in file order, with every integer little-endian, and most writers start
 * with the 8-byte tag-and-version header from Out::Tag. Header counts and lengths default to the
 * real sizes of the records; an optional claimed value replaces them, so that headers can disagree
 * with their content. A script file is built from three parallel record streams plus its
 * expression bytes, and all four are scrambled with the key word before the header is written.
 */
#include "tools/qvmake/compiled_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/hash.h"

namespace {

// A growable little-endian byte writer used by every file writer; each method appends at the end
// of the buffer.
class Out {
 public:
  std::vector<uint8_t> bytes;
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Writes the double's raw IEEE 754 bit pattern, low byte first; memcpy copies the bits without
  // type punning.
  void F64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    U64(v);
  }
  void Text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
  // Writes NUL-terminated text, the form the command list and the error list use. Text alone
  // writes no length and no terminator, so its callers write their own length prefix.
  void CText(const std::string& s) {
    Text(s);
    U8(0);
  }
  void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  // The 8 bytes that the loaders never read: a tag and the format version.
  void Tag(const char* tag) {
    // Exactly four bytes are taken, so a three-letter tag must be written with an explicit "\0" to
    // fill the fourth byte.
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(tag[i]));
    U32(qbn::kScriptTableVersion);
  }
  void PutU32At(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

}  // namespace

std::vector<uint8_t> WriteCommandList(const std::vector<CommandSpec>& commands,
                                      const std::vector<std::string>& errnoTexts,
                                      const std::array<uint8_t, qbn::kKeyTableSize>& keyTable,
                                      const CommandListOptions& options) {
  Out o;
  o.Tag("QVC\0");
  // The header holds the command count and then a zero word.
  o.U32(options.claimedCount.value_or(static_cast<uint32_t>(commands.size())));
  o.U32(0);
  for (const CommandSpec& c : commands) {
    o.CText(c.name);
    // The argument count is a single byte, so a command with more than 255 arguments would wrap.
    o.U8(static_cast<uint8_t>(c.args.size()));
    for (const CommandArgSpec& a : c.args) {
      o.CText(a.name);
      o.U8(a.kind);
      o.U8(a.check);
    }
  }
  // Exactly qbn::kErrnoTextCount texts are written whatever the vector holds: missing ones become
  // empty strings and extra ones are dropped.
  for (int i = 0; i < qbn::kErrnoTextCount; ++i) o.CText(i < static_cast<int>(errnoTexts.size()) ? errnoTexts[i] : "");
  for (uint8_t k : keyTable) o.U8(k);
  return o.bytes;
}

// Writes the same 8-byte shape as Tag ("QVT", a zero byte, then the version), but with the version
// as a parameter. The highest variable id and the kept value follow.
std::vector<uint8_t> WriteScriptTable(uint32_t highestVariableId, uint32_t keptValue, uint32_t version) {
  Out o;
  o.Text("QVT");
  o.U8(0);
  o.U32(version);
  o.U32(highestVariableId);
  o.U32(keptValue);
  return o.bytes;
}

std::vector<uint8_t> WriteScriptFileList(const std::vector<ScriptListEntry>& entries,
                                         std::optional<uint32_t> claimedCount) {
  Out o;
  o.Tag("QVL\0");
  o.U32(claimedCount.value_or(static_cast<uint32_t>(entries.size())));
  for (const ScriptListEntry& e : entries) {
    o.U32(static_cast<uint32_t>(e.number));
    // Names carry a length prefix and no terminator, and are followed by the unread zero bytes and
    // the entry's value.
    o.U32(e.claimedLength.value_or(static_cast<uint32_t>(e.name.size())));
    o.Text(e.name);
    o.Zeros(qbn::kListUnreadBytes);
    o.U32(e.value);
  }
  return o.bytes;
}

std::vector<uint8_t> WriteVariableList(const std::vector<VariableListEntry>& entries,
                                       std::optional<uint16_t> claimedCount) {
  Out o;
  o.Tag("QVV\0");
  o.U16(claimedCount.value_or(static_cast<uint16_t>(entries.size())));
  for (const VariableListEntry& e : entries) {
    o.U8(e.scope);
    o.U8(e.kind);
    o.U16(e.file);
    o.U16(e.id);
    o.U8(e.type);
    // Each dimension size is written as 32 bits. The initial value depends on the type: a string
    // carries its compiled expression with a 16-bit length, a float an 8-byte double, and any
    // other type a 64-bit integer.
    o.U8(e.claimedDimCount.value_or(static_cast<uint8_t>(e.dims.size())));
    for (uint32_t d : e.dims) o.U32(d);
    if (e.type == qbn::kTypeString) {
      o.U16(static_cast<uint16_t>(e.textExpression.size()));
      o.Bytes(e.textExpression);
    } else if (e.type == qbn::kTypeFloat) {
      o.F64(e.floatValue);
    } else {
      o.U64(static_cast<uint64_t>(e.intValue));
    }
  }
  return o.bytes;
}

std::vector<uint8_t> WriteLabelList(const std::vector<LabelListEntry>& labels, std::optional<uint32_t> claimedCount) {
  struct Row {
    const LabelListEntry* label;
    uint32_t hash;
  };
  std::vector<Row> rows;
  // A label without an explicit hash gets the MurmurHash2 of its name. stable_sort keeps labels
  // with equal hashes in their input order.
  for (const LabelListEntry& l : labels) rows.push_back({&l, l.hash.value_or(MurmurHash2(l.name))});
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.hash < b.hash; });
  Out o;
  o.Tag("QVB\0");
  o.U32(claimedCount.value_or(static_cast<uint32_t>(rows.size())));
  // Start index of each top byte: the first label whose hash has that top byte (or the next one that exists).
  for (uint32_t b = 0; b < 256; ++b) {
    // For each top byte b, start is the first row whose hash has a top byte of at least b, or the
    // row count if there is none. With top bytes 01, 05 and 05, the table reads 0 for b = 0..1, 1
    // for b = 2..5 and 3 for b = 6..255.
    uint32_t start = 0;
    while (start < rows.size() && (rows[start].hash >> 24) < b) ++start;
    o.U32(start);
  }
  for (const Row& r : rows) {
    // Each row holds a one-byte name length, the name, the hash, the command index, the file
    // number and then the block and loop depths.
    o.U8(static_cast<uint8_t>(r.label->name.size()));
    o.Text(r.label->name);
    o.U32(r.hash);
    o.U32(r.label->command);
    o.U16(r.label->file);
    o.U8(r.label->blockDepth);
    o.U8(r.label->loopDepth);
  }
  return o.bytes;
}

std::vector<uint8_t> WriteEngineConfig(const EngineConfigSpec& c) {
  Out o;
  o.Tag("QVF\0");
  // The layout is fixed: eight zero bytes follow the tag, then the fields in this order. The two
  // order arrays are always written in full (16 and 8 bytes), with unused entries left zero.
  o.Zeros(8);
  o.U32(static_cast<uint32_t>(c.width));
  o.U32(static_cast<uint32_t>(c.height));
  o.U32(c.showAtStart);
  for (uint8_t b : c.imageOrder) o.U8(b);
  for (uint8_t b : c.soundOrder) o.U8(b);
  o.U32(c.threadedMode);
  o.U32(c.debugMode);
  o.U32(c.soundMode);
  o.U32(c.resizable);
  o.U32(c.optionA);
  o.U32(c.optionB);
  o.U32(c.alwaysSearchPacks);
  o.U32(c.packsNotFirst);
  o.Zeros(4);
  o.U16(c.claimedTitleLength.value_or(static_cast<uint16_t>(c.title.size())));
  o.Text(c.title);
  return o.bytes;
}

std::vector<uint8_t> WriteErrorList(const std::vector<ErrorListRow>& rows) {
  Out o;
  o.Tag("QVE\0");
  o.U32(static_cast<uint32_t>(rows.size()));
  o.U32(0);
  for (const ErrorListRow& r : rows) {
    o.U32(r.code);
    o.CText(r.text);
  }
  return o.bytes;
}

std::vector<uint8_t> WriteScriptFile(const CompiledScript& script, uint32_t keyWord, const ScriptFileOptions& options) {
  // Commands, argument records and line numbers go into separate streams filled in the same pass.
  // Each command adds 4 bytes, each of its argument records 12 bytes and its line number 4 bytes,
  // so argument records appear in command order.
  Out commands, args, lines;
  for (const CompiledCommand& c : script.commands) {
    commands.U8(c.code);
    commands.U8(c.claimedArgCount.value_or(static_cast<uint8_t>(c.args.size())));
    commands.U16(c.value);
    for (const CompiledArgRecord& a : c.args) {
      args.U8(a.id);
      args.U8(0);
      args.U8(a.type);
      args.U8(a.mode);
      args.U32(a.length);
      args.U32(a.offset);
    }
    lines.U32(c.line);
  }
  // Copied because the script is const and scrambling works in place.
  std::vector<uint8_t> expressions = script.expressions;
  uint8_t key[4];
  qbn::KeyBytesFromWord(keyWord, key);
  // Each section is scrambled by its own call with the same key, before the header sizes are read;
  // scrambling in place leaves the sizes unchanged.
  qbn::ScrambleSection(commands.bytes.data(), commands.bytes.size(), key);
  qbn::ScrambleSection(args.bytes.data(), args.bytes.size(), key);
  qbn::ScrambleSection(expressions.data(), expressions.size(), key);
  qbn::ScrambleSection(lines.bytes.data(), lines.bytes.size(), key);
  Out o;
  // The header holds the tag, the command count, the four section sizes and a zero word. The
  // sections then follow in the same order as their sizes.
  o.Tag("QVS\0");
  o.U32(options.claimedCommandCount.value_or(static_cast<uint32_t>(script.commands.size())));
  o.U32(options.claimedCommandSize.value_or(static_cast<uint32_t>(commands.bytes.size())));
  o.U32(options.claimedArgumentSize.value_or(static_cast<uint32_t>(args.bytes.size())));
  o.U32(options.claimedExpressionSize.value_or(static_cast<uint32_t>(expressions.size())));
  o.U32(options.claimedLineSize.value_or(static_cast<uint32_t>(lines.bytes.size())));
  o.U32(0);
  o.Bytes(commands.bytes);
  o.Bytes(args.bytes);
  o.Bytes(expressions);
  o.Bytes(lines.bytes);
  return o.bytes;
}

std::string ScriptFileName(uint32_t number, char separator) {
  char b[40];
  // %05u pads to at least five digits: number 7 gives "qvbin\qvt00007.qbn", or the disk path with
  // '/'. The 40-byte buffer holds the name for any 32-bit number.
  std::snprintf(b, sizeof b, "qvbin%cqvt%05u.qbn", separator, number);
  return b;
}
