// Byte-exact outputs of the compiled-file writers, worked out by hand from the formats, and the reference command
// list's argument ids as the handlers read them and the assembler writes them.
#include <gtest/gtest.h>

#include <cstring>

#include "base/hash.h"
#include "core/errors.h"
#include "platform/headless/headless.h"
#include "script/command_defs.h"
#include "tools/qvmake/assembler.h"
#include "tools/qvmake/command_list.h"
#include "tools/qvmake/compiled_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Writers, ScriptTableHeader) {
  EXPECT_EQ(WriteScriptTable(1234, 7), (Bytes{'Q', 'V', 'T', 0, 0xF4, 0x01, 0, 0, 0xD2, 0x04, 0, 0, 7, 0, 0, 0}));
}

TEST(Writers, ScriptFileSectionsAreScrambledByTheKeyMostSignificantByteFirst) {
  CompiledScript s;
  CompiledCommand c;
  c.code = 104;
  c.value = 0x0203;
  c.line = 9;
  c.args.push_back(CompiledArgRecord{0, 1, 0, 4, 0});
  s.commands.push_back(c);
  s.expressions = {'B', 1, 0, 5};
  const Bytes expected = {
      'Q',  'V',  'S',  0,    0xF4, 0x01, 0,    0,                                         // tag
      1,    0,    0,    0,                                                                 // one command
      4,    0,    0,    0,    12,   0,    0,    0,    4,    0,    0,    0,    4, 0, 0, 0,  // section sizes
      0,    0,    0,    0,    0x79, 0x23, 0x30, 0x46,                          // 104, 1, 0x0203 ^ 11 22 33 44
      0x11, 0x22, 0x32, 0x44, 0x15, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44,  // the record
      0x53, 0x23, 0x33, 0x41,                                                  // 'B' 1 0 5
      0x18, 0x22, 0x33, 0x44,                                                  // line 9
  };
  EXPECT_EQ(WriteScriptFile(s, 0x11223344), expected);
}

TEST(Writers, VariableList) {
  VariableListEntry e;
  e.id = 1000;
  e.dims = {2, 3};
  e.intValue = -1;
  VariableListEntry t;
  t.scope = 2;
  t.kind = 3;
  t.file = 5;
  t.id = 1001;
  t.type = 3;
  t.textExpression = {'M', 2, 0, '"', '"'};
  const Bytes expected = {'Q', 'V', 'V', 0, 0xF4, 0x01, 0, 0, 2, 0,    1,    1,    0,    0,    0xE8, 0x03, 1,
                          2,   2,   0,   0, 0,    3,    0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          2,   3,   5,   0, 0xE9, 0x03, 3, 0, 5, 0,    'M',  2,    0,    '"',  '"'};
  EXPECT_EQ(WriteVariableList({e, t}), expected);
}

TEST(Writers, LabelListIsSortedByHashWithItsStartTable) {
  // "abc" hashes to 0x13577C9B (top byte 0x13); the forged hash 0x80000000 sorts after it.
  ASSERT_EQ(MurmurHash2("abc", 3), 0x13577C9Bu);
  Bytes b = WriteLabelList({{"zz", 7, 1, 2, 3, 0x80000000u}, {"abc", 5, 0, 1, 0, {}}});
  ASSERT_EQ(b.size(), 1036u + 16 + 15);
  auto u32 = [&](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  EXPECT_EQ(u32(8), 2u);
  EXPECT_EQ(u32(12 + 4 * 0x00), 0u);
  EXPECT_EQ(u32(12 + 4 * 0x13), 0u);
  EXPECT_EQ(u32(12 + 4 * 0x14), 1u);
  EXPECT_EQ(u32(12 + 4 * 0x80), 1u);
  EXPECT_EQ(u32(12 + 4 * 0x81), 2u);
  const Bytes first = {3, 'a', 'b', 'c', 0x9B, 0x7C, 0x57, 0x13, 5, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(Bytes(b.begin() + 1036, b.begin() + 1036 + 16), first);
  const Bytes second = {2, 'z', 'z', 0, 0, 0, 0x80, 7, 0, 0, 0, 1, 0, 2, 3};
  EXPECT_EQ(Bytes(b.begin() + 1052, b.end()), second);
}

TEST(Writers, EngineConfigurationFields) {
  EngineConfigSpec c;
  c.width = 800;
  c.height = 600;
  c.threadedMode = 1;
  c.packsNotFirst = 1;
  c.title = "Game";
  Bytes b = WriteEngineConfig(c);
  ASSERT_EQ(b.size(), 94u);
  EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 24), (Bytes{0x20, 3, 0, 0, 0x58, 2, 0, 0}));
  EXPECT_EQ(b[28], 2);  // the image candidates start with PNG
  EXPECT_EQ(b[44], 2);  // the sound candidates with Ogg Vorbis
  EXPECT_EQ(b[52], 1);
  EXPECT_EQ(b[80], 1);
  EXPECT_EQ(Bytes(b.begin() + 88, b.end()), (Bytes{4, 0, 'G', 'a', 'm', 'e'}));
}

TEST(Writers, CommandListEntries) {
  std::vector<CommandSpec> list = {{"go", {{"x", 1, 3}, {"y", 2, 0}}}, {"", {}}};
  std::array<uint8_t, 256> keys{};
  keys[0] = 65;
  Bytes b = WriteCommandList(list, {"ok"}, keys);
  const Bytes head = {'Q', 'V', 'C', 0,   0xF4, 1, 0, 0,   2, 0, 0, 0, 0, 0,   0,   0, 'g',
                      'o', 0,   2,   'x', 0,    1, 3, 'y', 0, 2, 0, 0, 0, 'o', 'k', 0};
  ASSERT_EQ(b.size(), head.size() + 36 + 256);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(b[head.size() + 36], 65);
}

// The command list every game gets is written from the one command table; moving the table must not change a byte.
TEST(ReferenceCommands, TheWrittenListIsUnchanged) {
  const Bytes b = WriteReferenceCommandList();
  EXPECT_EQ(b.size(), 8855u);
  EXPECT_EQ(Crc32(b.data(), b.size()), 0xE5B5F40Fu);
}

// The handlers' argument constants come from the compile-time lookup; it must read the table exactly as the
// writer of the list does: every named argument at its id, with its kind and check type, and nothing else.
TEST(ReferenceCommands, TheHandlersLookupAgreesWithTheWrittenList) {
  const auto& list = ReferenceCommandList();
  for (size_t slot = 0; slot < list.size(); ++slot) {
    const auto& args = list[slot].args;
    for (size_t id = 0; id < args.size(); ++id) {
      const std::string& name = args[id].name;
      SCOPED_TRACE(list[slot].name + "." + name);
      const cmd::ArgDef def = cmd::FindArg(static_cast<uint8_t>(slot), name);
      if (name == "arg" + std::to_string(id)) {  // a placeholder no handler reads
        EXPECT_FALSE(def.found);
        continue;
      }
      ASSERT_TRUE(def.found);
      EXPECT_EQ(def.id, id);
      EXPECT_EQ(def.kind, args[id].kind);
      EXPECT_EQ(def.check, args[id].check);
    }
  }
  const struct {
    uint8_t slot;
    const char* name;
  } missing[] = {{1, "nosuch"}, {1, ""}, {1, "_"}, {43, "i0"}, {43, "i17"}, {43, "i01"}, {43, "i"}, {14, "opt98"}};
  for (const auto& m : missing) EXPECT_FALSE(cmd::FindArg(m.slot, m.name).found) << m.name;
}

// A script names a command's arguments; its compiled record must carry the slot and the ids the handlers read.
// "!command name=1" is the command itself, outside any layout. A text argument's expression is compiled as text,
// a number given to it too.
TEST(ReferenceCommands, AssemblingByNameWritesTheIdsTheHandlersRead) {
  struct Case {
    const char* command;
    const char* arg;
    int slot, id;
    uint8_t kind;
  };
  const Case cases[] = {
      {"cg", "texmode", 1, 24, 0},         {"cg", "file", 1, 46, 1},
      {"cg", "extra2", 1, 57, 0},          {"cgproc", "level", 2, 9, 2},
      {"cgproc", "grab", 2, 70, 0},        {"cginfo", "var", 4, 33, 2},
      {"inputbox", "preset", 10, 9, 1},    {"inputbox", "skip", 10, 20, 0},
      {"emote", "op253", 12, 11, 0},       {"engineopt", "opt1", 14, 3, 0},
      {"engineopt", "opt97", 14, 99, 0},   {"float", "var", 25, 0, 2},
      {"call", "label", 43, 0, 1},         {"call", "i16", 43, 16, 0},
      {"call", "f1", 43, 17, 2},           {"call", "s16", 43, 48, 1},
      {"block", "end", 44, 2, 2},          {"let", "target", 53, 0, 2},
      {"loop", "end", 55, 1, 2},           {"return", "i1", 79, 0, 0},
      {"return", "f1", 79, 16, 2},         {"return", "s16", 79, 47, 1},
      {"soundinfo", "var", 91, 23, 2},     {"thread", "f10", 95, 23, 0},
      {"thread", "label", 95, 34, 1},      {"thread", "now", 95, 37, 0},
      {"varinfo", "findtext", 103, 19, 1}, {"varinfo", "to", 103, 21, 0},
      {"window", "resizable", 105, 25, 0}, {"windowinfo", "minimized", 107, 17, 0},
      {"text", "text", 108, 0, 2},         {"system", "ta", 116, 22, 0},
      {"system", "result", 116, 1, 2},
  };
  for (const Case& c : cases) {
    const std::string line = std::string("!") + c.command + " " + c.arg + "=1\n";
    SCOPED_TRACE(line);
    AssembledGame g;
    std::string error;
    ASSERT_TRUE(AssembleScripts({{"m.qvs", line}}, g, error)) << error;
    ASSERT_EQ(g.scripts.size(), 1u);
    ASSERT_EQ(g.scripts[0].commands.size(), 1u);
    const CompiledCommand& command = g.scripts[0].commands[0];
    EXPECT_EQ(command.code, c.slot);
    ASSERT_EQ(command.args.size(), 1u);
    EXPECT_EQ(command.args[0].id, c.id);
    EXPECT_EQ(command.args[0].type, c.kind == qbn::kArgText ? qbn::kExprTextInt : qbn::kExprInt);
  }
}

// The reference error list gives the player a text for the picture errors the engine reports; a code without a row
// showed only the internal-error text ("エラー文字列の指定ミスです。").
TEST(Writers, ReferenceErrorListNamesThePictureErrors) {
  plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  const std::string file = "cg\\title.bmp";
  const struct {
    uint32_t code;
    bool namesFile;
    const char* text;
  } cases[] = {
      {100070, true, "[100070] The image file cg\\title.bmp is no BMP file."},
      {100080, true, "[100080] The BMP file cg\\title.bmp gives no valid start of its pixels."},
      {100090, true, "[100090] The BMP file cg\\title.bmp holds compressed rows, which cannot be read."},
      {100091, true, "[100091] The image file cg\\title.bmp has a side of 0 or more than 8192 pixels."},
      {100092, true, "[100092] The BMP file cg\\title.bmp is stored top-down, which cannot be read."},
      {100200, false, "[100200] The PNG file cannot be written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ResetErrorsForTests();
    ParseErrorTextTable(WriteErrorList(ReferenceErrorRows()));
    if (c.namesFile)
      ReportErrorF(c.code, false, file);
    else
      ReportError(c.code, false);
    EXPECT_EQ(g_ErrorReportText, c.text);
  }
  ResetErrorsForTests();
  ParseErrorTextTable(WriteErrorList(ReferenceErrorRows()));
  ReportErrorF(100310, false, std::string("chara"), 200, 100, std::string("shadow"), 100, 100);
  EXPECT_EQ(g_ErrorReportText, "[100310] chara: the layer (200 x 100) and its mask shadow (100 x 100) differ in size.");
}

}  // namespace
