// The reference command list: the content of qvbin\qvc.qbn that qvmake writes for every game. For each of the 121
// command slots it names the command and its arguments (the position of an argument is its argument id), with the
// kind by which the handler reads the argument (number, text, raw) and its range check type. It also holds the 37
// error-number texts and the key table of the command list, and the texts of the error list qvbin\qve.qbn.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/qvmake/compiled_writer.h"

// The 121 commands, in slot order.
const std::vector<CommandSpec>& ReferenceCommandList();
// The slot of a command name, or -1.
int FindReferenceCommand(const std::string& name);
// The argument id of an argument name within a slot's command, or -1.
int FindReferenceArgument(int slot, const std::string& name);

const std::vector<std::string>& ReferenceErrnoTexts();
// Entry n: the key code behind system variables 147 + n, 281 + n and 415 + n.
const std::array<uint8_t, qbn::kKeyTableSize>& ReferenceKeyTable();
// The bytes of the reference qvbin\qvc.qbn.
std::vector<uint8_t> WriteReferenceCommandList();

// The error texts of the reference error list (ASCII; each begins with its code in brackets).
const std::vector<ErrorListRow>& ReferenceErrorRows();

// The system variables with their type, dimension sizes and the names the assembler knows them by.
struct SystemVariableSpec {
  uint16_t id;
  uint8_t type;                // qbn::VarType
  std::vector<uint32_t> dims;  // empty: a scalar
  const char* name;            // "" when the assembler knows it only as $id
};
const std::vector<SystemVariableSpec>& ReferenceSystemVariables();
