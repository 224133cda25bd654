// The expression compiler and the assembler: tokens and command layouts as the engine reads them, and errors that
// name the source line.
#include "tools/qvmake/assembler.h"

#include <gtest/gtest.h>

#include "script/compiled_format.h"
#include "tools/qvmake/command_list.h"
#include "tools/qvmake/expr_compiler.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The lookup the compiler calls for each name: a, f and s get ids 1000, 1001 and 1002 with types
// 1, 2 and 3; any other name returns false, which makes "b" below fail.
ExprLookup Vars() {
  return [](const std::string& name, ExprVariable& v) {
    if (name == "a")
      v = {1000, 1};
    else if (name == "f")
      v = {1001, 2};
    else if (name == "s")
      v = {1002, 3};
    else
      return false;
    return true;
  };
}

// Compiles with Vars(); a failure is reported with the text and the compiler's message, and
// whatever bytes were produced are still returned.
Bytes Compile(const std::string& text, ExprInfo* info = nullptr) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(CompileExpression(text, Vars(), out, error, info)) << text << ": " << error;
  return out;
}

// Each token is a tag byte, a two-byte little-endian length and that many payload bytes; operators
// carry length 0 and follow their operands, so "1 + 2 * 3" yields 1, 2, 3, '*', '+'.
TEST(ExprCompiler, TokensOfEachConstruct) {
  struct Case {
    const char* text;
    Bytes tokens;
  };
  // Integers take the smallest width that holds them: 5 and 0x1F in one byte, 300 as 0x012C in
  // two, 70000 as 0x00011170 in four, INT64_MIN in eight; -5 folds to the byte 0xFB, while -a
  // pushes id 1000 (E8 03 00 00) and negates with 'R'. Strings keep their quotes and escapes as
  // written.
  const Case cases[] = {
      {"1 + 2 * 3", {'B', 1, 0, 1, 'B', 1, 0, 2, 'B', 1, 0, 3, '*', 0, 0, '+', 0, 0}},
      {"(1 + 2) * 3", {'B', 1, 0, 1, 'B', 1, 0, 2, '+', 0, 0, 'B', 1, 0, 3, '*', 0, 0}},
      {"-5", {'B', 1, 0, 0xFB}},
      {"-a", {'H', 5, 0, 0, 0xE8, 3, 0, 0, 'R', 0, 0}},
      {"300", {'W', 2, 0, 0x2C, 0x01}},
      {"0x1F", {'B', 1, 0, 0x1F}},
      {"70000", {'I', 4, 0, 0x70, 0x11, 1, 0}},
      {"-9223372036854775808", {'L', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"\"x\\n\"", {'M', 5, 0, '"', 'x', '\\', 'n', '"'}},
      {"'say \"hi\"'", {'M', 10, 0, '\'', 's', 'a', 'y', ' ', '"', 'h', 'i', '"', '\''}},
      {"a(1, 2)", {'V', 5, 0, 0, 0xE8, 3, 0, 0, 'B', 1, 0, 1, 'B', 1, 0, 2, ')', 0, 0}},
      {"#a(3)", {'V', 5, 0, '#', 0xE8, 3, 0, 0, 'B', 1, 0, 3, ')', 0, 0}},
      {"@a", {'v', 5, 0, 0, 0xE8, 3, 0, 0}},
      {"$48", {'H', 5, 0, 0, 48, 0, 0, 0}},
      {"$loopcount", {'H', 5, 0, 0, 48, 0, 0, 0}},
      {"str(5) + s", {'B', 1, 0, 5, 's', 0, 0, 'H', 5, 0, 0, 0xEA, 3, 0, 0, '+', 0, 0}},
      {"num(\"7\")", {'M', 3, 0, '"', '7', '"', 'i', 0, 0}},
      {"1 <= 2 && 3 != 4 || 0", {'B', 1, 0, 1,   'B', 1, 0,   2, 'S', 0,   0, 'B', 1, 0,   3, 'B',
                                 1,   0, 4, '!', 0,   0, '&', 0, 0,   'B', 1, 0,   0, '|', 0, 0}},
      {"1 & 2 | 3 ^ 4", {'B', 1, 0, 1, 'B', 1, 0, 2, 'A', 0, 0, 'B', 1, 0, 3, 'B', 1, 0, 4, '^', 0, 0, 'O', 0, 0}},
  };
  // "$48" and "$loopcount" compile to the same token.
  for (const Case& c : cases) EXPECT_EQ(Compile(c.text), c.tokens) << c.text;
  // A float literal is the tag, the length and eight payload bytes: 11 in all.
  Bytes f = Compile("1.5");
  ASSERT_EQ(f.size(), 11u);
  EXPECT_EQ(f[0], 'F');
}

TEST(ExprCompiler, WhatTheExpressionUses) {
  ExprInfo info;
  Compile("a(1) + 2", &info);
  EXPECT_FALSE(info.isReference);
  // ExprTypeFor gives 1 while only int a is read, 2 once float f is, and 4 once text s is.
  EXPECT_EQ(ExprTypeFor(info), 1);
  Compile("f * 2", &info);
  EXPECT_EQ(ExprTypeFor(info), 2);
  Compile("s + str(f)", &info);
  EXPECT_EQ(ExprTypeFor(info), 4);
  Compile("a(f, 1)", &info);  // the indices' types do not count
  EXPECT_TRUE(info.isReference);
  // The two indices are counted.
  EXPECT_EQ(info.referenceIndexCount, 2u);
  EXPECT_EQ(ExprTypeFor(info), 1);
  Compile("@s", &info);
  EXPECT_TRUE(info.isReference);
  EXPECT_TRUE(info.isBare);
}

TEST(ExprCompiler, ErrorsAreRefused) {
  // Each case fails in its own way: empty text, a dangling operator, an unclosed parenthesis, call
  // or string, an unknown name, two operands with no operator, a refused $ number or name, a hex
  // prefix with no digits, and an integer past 64 bits.
  for (const char* bad :
       {"", "1 +", "(1", "b", "a(1", "\"open", "1 2", "$2000", "$nosuch", "0x", "99999999999999999999"}) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(CompileExpression(bad, Vars(), out, error)) << bad;
    // A refused expression leaves out empty and sets the error.
    EXPECT_TRUE(out.empty()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// Finds an argument by id wherever it sits in the record, or returns nullptr.
const CompiledArgRecord* ArgById(const CompiledCommand& c, uint8_t id) {
  for (const CompiledArgRecord& a : c.args)
    if (a.id == id) return &a;
  return nullptr;
}

TEST(Assembler, BlockLayoutsPointAtTheirTargets) {
  AssembledGame g;
  std::string error;
  ASSERT_TRUE(AssembleScripts({{"m.qvs",
                                "int a\nif a\n  a = 1\nelif a > 1\n  a = 2\nelse\n  a = 3\nendif\n"
                                "loop 3\n  break\nendloop\nblock\n  exitblock\nendblock\n"}},
                              g, error))
      << error;
  const auto& c = g.scripts[0].commands;
  // 0 int, 1 block, 2 let, 3 to end, 4 jump if false, 5 let, 6 to end, 7 let, 8 end block,
  // 9 loop, 10 break, 11 end loop, 12 block, 13 exit, 14 end block
  ASSERT_EQ(c.size(), 15u);
  // Branch targets are command indices held in the argument's length field.
  std::vector<uint8_t> codes;
  for (const auto& k : c) codes.push_back(k.code);
  EXPECT_EQ(codes, (std::vector<uint8_t>{50, 44, 53, 45, 11, 53, 45, 53, 48, 55, 56, 58, 44, 46, 48}));
  EXPECT_EQ(c[1].args[1].length, 4u);  // the alternative: the elif's test
  EXPECT_EQ(c[1].args[2].length, 8u);  // the end
  EXPECT_EQ(c[4].args[1].length, 7u);  // the else branch
  // The loop's argument 1 points at its end loop, command 11.
  EXPECT_EQ(c[9].args[1].length, 11u);
  // The second block's end is command 14.
  EXPECT_EQ(c[12].args[2].length, 14u);
  EXPECT_EQ(c[12].args[1].length, 0u);  // no alternative
  // Lines count from 1: "a = 1" is the third source line.
  EXPECT_EQ(c[2].line, 3u);
  EXPECT_EQ(c[2].args[0].mode, 0);
}

TEST(Assembler, CallsPackTheirParameterCounts) {
  AssembledGame g;
  std::string error;
  ASSERT_TRUE(AssembleScripts({{"m.qvs", "L:\ncall L i1=1, i3=2, f1=1.5, s2=\"x\"\nreturn i2=5, s1=\"r\"\ncall L\n"}},
                              g, error))
      << error;
  const auto& c = g.scripts[0].commands;
  // Counts are the highest index used for each kind, not how many were given: i1 and i3 give 3
  // ints, f1 one float and s2 two texts.
  EXPECT_EQ(c[0].value, qbn::PackParamCounts(3, 1, 2));
  unsigned i, f, t;
  qbn::UnpackParamCounts(c[0].value, i, f, t);
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(f, 1u);
  EXPECT_EQ(t, 2u);
  // The label is id 0 and iN is id N; f1 is id 17 and s2 id 34.
  ASSERT_NE(ArgById(c[0], 0), nullptr);
  ASSERT_NE(ArgById(c[0], 3), nullptr);
  ASSERT_NE(ArgById(c[0], 17), nullptr);
  EXPECT_EQ(ArgById(c[0], 17)->type, 2);
  ASSERT_NE(ArgById(c[0], 34), nullptr);
  EXPECT_EQ(ArgById(c[0], 34)->type, 3);
  // return numbers its ids from 0: i2 is id 1 and s1 id 32, with counts 2, 0 and 1.
  EXPECT_EQ(c[1].value, qbn::PackParamCounts(2, 0, 1));
  ASSERT_NE(ArgById(c[1], 1), nullptr);
  ASSERT_NE(ArgById(c[1], 32), nullptr);
  // A call with no parameters packs 0 and keeps only its label argument.
  EXPECT_EQ(c[2].value, 0);
  EXPECT_EQ(c[2].args.size(), 1u);
}

TEST(Assembler, LabelsKeepTheirDepthsAndVariablesTheirIds) {
  AssembledGame g;
  std::string error;
  ASSERT_TRUE(AssembleScripts({{"a.qvs", "global int n(2) = 7\nblock\nloop\nIN:\nendloop\nendblock\nOUT:\n"},
                               {"b.qvs", "local str s = \"x\"\nint m\nB:\n"}},
                              g, error))
      << error;
  // Labels are collected across both files in source order: IN, OUT, then B.
  ASSERT_EQ(g.labels.size(), 3u);
  EXPECT_EQ(g.labels[0].name, "IN");
  // IN sits at command 2, after the block (0) and the loop (1) that enclose it.
  EXPECT_EQ(g.labels[0].command, 2u);
  EXPECT_EQ(g.labels[0].blockDepth, 1);
  EXPECT_EQ(g.labels[0].loopDepth, 1);
  EXPECT_EQ(g.labels[1].blockDepth, 0);
  EXPECT_EQ(g.labels[2].file, 1);
  // Ids are handed out from 1000 in declaration order across files, and a local name is keyed with
  // its file index ("1:s").
  EXPECT_EQ(g.variableIds.at("n"), 1000u);
  EXPECT_EQ(g.variableIds.at("1:s"), 1001u);
  EXPECT_EQ(g.variableIds.at("m"), 1002u);
  EXPECT_EQ(g.highestVariableId, 1002u);
  // System variables come first in the list, so n is found from the end.
  const VariableListEntry& n = g.variables[g.variables.size() - 2];
  EXPECT_EQ(n.id, 1000);
  EXPECT_EQ(n.dims, (std::vector<uint32_t>{2}));
  EXPECT_EQ(n.intValue, 7);
  const VariableListEntry& s = g.variables.back();
  EXPECT_EQ(s.scope, 2);
  EXPECT_EQ(s.file, 1);
  // The system variables are listed too (scope 3, never reset).
  EXPECT_EQ(g.variables[0].id, 0);
  EXPECT_EQ(g.variables[0].scope, 3);
}

TEST(Assembler, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* source;
    const char* message;
  };
  // Each error starts with "file:line:"; an unclosed block or loop is reported at the line that
  // opens it, not at the end of the file.
  const Case cases[] = {
      {"nop\nbogus\n", "m.qvs:2: unknown command bogus"},
      {"wait frames\nwait seconds=1\n", "m.qvs:2: wait has no argument seconds"},
      {"endif\n", "m.qvs:1: endif without if"},
      {"nop\nif 1\nloop\nendloop\n", "m.qvs:2: the block that begins here is not closed"},
      {"loop\nif 1\nendif\n\n", "m.qvs:1: the loop that begins here is not closed"},
      {"x = 1\n", "m.qvs:1: unknown variable x"},
      {"L:\nL:\n", "m.qvs:2: label L is defined twice"},
      {"int a(1,2,3,4,5,6,7,8,9,10)\n", "m.qvs:1: more than 9 dimensions"},
  };
  for (const Case& c : cases) {
    AssembledGame g;
    std::string error;
    AssembleError where;
    EXPECT_FALSE(AssembleScripts({{"m.qvs", c.source}}, g, error, &where)) << c.source;
    // rfind at position 0 checks that the message is a prefix; more text may follow it.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    // The same fault in its parts, for the runtime's error box.
    EXPECT_EQ(where.Text(), error);
    EXPECT_EQ(where.file, "m.qvs");
    EXPECT_GE(where.line, 1u) << error;
  }
}

TEST(Assembler, LiteralTextsAndValueModes) {
  AssembledGame g;
  std::string error;
  // "order-=3" gives mode 2 and id 3, and the bare "now" becomes id 37.
  ASSERT_TRUE(AssembleScripts({{"m.qvs", "text \"Hello, world\"\nthread order-=3, now\n"}}, g, error)) << error;
  const CompiledScript& s = g.scripts[0];
  EXPECT_EQ(s.commands[0].code, 108);
  const CompiledArgRecord& t = s.commands[0].args[0];
  // The literal is stored in the expression pool without its quotes, found by offset and length.
  EXPECT_EQ(std::string(s.expressions.begin() + t.offset, s.expressions.begin() + t.offset + t.length), "Hello, world");
  EXPECT_EQ(s.commands[1].args[0].id, 3);
  EXPECT_EQ(s.commands[1].args[0].mode, 2);
  EXPECT_EQ(s.commands[1].args[1].id, 37);
}

}  // namespace
