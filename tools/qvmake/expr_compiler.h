// Compiles an infix expression of the assembler into the engine's postfix tokens.
//
//   literals    12  -7  0x1F  1.5  2e3  "text"  'text'  (texts are copied as written: the engine reads the
//               backslash escapes \\ \n \t; a text that holds " is written with ' quotes and the other way round)
//   variables   name  name(i, j)  #name (its reference value)  #name(i)  @name (the whole variable)
//               $N and $N(i, ...) for system variable N, or $name for the system variables that have a name
//   operators   unary -; * / %; + -; < > <= >=; == !=; &; ^; |; &&; || (lowest), and parentheses
//   functions   str(x) (a number as text), num(x) (a text as number)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ExprVariable {
  uint32_t id = 0;
  uint8_t type = 1;  // 1 integer, 2 float, 3 string
};
// Finds a variable by name; false when it is unknown.
using ExprLookup = std::function<bool(const std::string& name, ExprVariable& out)>;

struct ExprInfo {
  bool usesFloat = false;  // a float literal or a float variable takes part
  bool usesText = false;   // a text literal, a string variable or str() takes part
  bool usesVariable = false;
  // Set when the whole expression is one variable reference (the target of an assignment or declaration).
  bool isReference = false;
  bool isBare = false;
  ExprVariable reference;
  size_t referenceIndexCount = 0;
};

// Appends the tokens of `text` to `out`. False with a message in `error` when the text is not an expression.
bool CompileExpression(std::string_view text, const ExprLookup& lookup, std::vector<uint8_t>& out, std::string& error,
                       ExprInfo* info = nullptr);

// The expression type (1..4) that fits an expression: 1 integer, 2 float, 3 text, 4 text with float arithmetic.
uint8_t ExprTypeFor(const ExprInfo& info);

// Single tokens, for tests that build expressions by hand.
void AppendIntToken(std::vector<uint8_t>& out, int64_t v);  // the smallest of B, W, I, L
void AppendFloatToken(std::vector<uint8_t>& out, double v);
void AppendTextToken(std::vector<uint8_t>& out, std::string_view text, char delimiter = '"');
void AppendVarToken(std::vector<uint8_t>& out, uint8_t code, uint32_t id, uint8_t prefix = 0);
void AppendOpToken(std::vector<uint8_t>& out, uint8_t code);
// Any token with any payload (also malformed ones).
void AppendRawToken(std::vector<uint8_t>& out, uint8_t code, const std::vector<uint8_t>& payload,
                    int claimedLength = -1);
