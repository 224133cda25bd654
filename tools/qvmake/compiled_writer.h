// Writers of the compiled data files (qvbin\*.qbn) and of compiled script files. Each writer produces the exact
// bytes of one file from plain records; the optional fields let tests write files that lie.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "script/compiled_format.h"

// ---- Command list qvbin\qvc.qbn ----
struct CommandArgSpec {
  std::string name;
  uint8_t kind = qbn::kArgNumber;  // 0 number, 1 text, 2 raw
  uint8_t check = 0;               // check type 0..28
};
struct CommandSpec {
  std::string name;
  std::vector<CommandArgSpec> args;
};
struct CommandListOptions {
  std::optional<uint32_t> claimedCount;  // the header's command count
};
std::vector<uint8_t> WriteCommandList(const std::vector<CommandSpec>& commands,
                                      const std::vector<std::string>& errnoTexts,
                                      const std::array<uint8_t, qbn::kKeyTableSize>& keyTable,
                                      const CommandListOptions& options = {});

// ---- Script table header qvbin\qvt.qbn ----
std::vector<uint8_t> WriteScriptTable(uint32_t highestVariableId, uint32_t keptValue,
                                      uint32_t version = qbn::kScriptTableVersion);

// ---- Script file list qvbin\qvt_list.qbn ----
struct ScriptListEntry {
  int32_t number = 0;
  std::string name;  // Shift-JIS
  uint32_t value = 0;
  std::optional<uint32_t> claimedLength;
};
std::vector<uint8_t> WriteScriptFileList(const std::vector<ScriptListEntry>& entries,
                                         std::optional<uint32_t> claimedCount = {});

// ---- Variable list qvbin\qvv.qbn ----
struct VariableListEntry {
  uint8_t scope = qbn::kScopeProgram;
  uint8_t kind = 1;
  uint16_t file = 0;
  uint16_t id = 0;
  uint8_t type = qbn::kTypeInt;
  std::vector<uint32_t> dims;
  int64_t intValue = 0;
  double floatValue = 0;
  std::vector<uint8_t> textExpression;  // compiled tokens that yield the initial text
  std::optional<uint8_t> claimedDimCount;
};
std::vector<uint8_t> WriteVariableList(const std::vector<VariableListEntry>& entries,
                                       std::optional<uint16_t> claimedCount = {});

// ---- Label list qvbin\qvl.qbn ----
struct LabelListEntry {
  std::string name;  // Shift-JIS
  uint32_t command = 0;
  uint16_t file = 0;
  uint8_t blockDepth = 0;
  uint8_t loopDepth = 0;
  std::optional<uint32_t> hash;  // default: MurmurHash2 of the name
};
// The labels are written sorted by hash (stable), with the start index of each top byte.
std::vector<uint8_t> WriteLabelList(const std::vector<LabelListEntry>& labels,
                                    std::optional<uint32_t> claimedCount = {});

// ---- Compiled engine configuration qvbin\qvcfg.qbn ----
struct EngineConfigSpec {
  int32_t width = 640;
  int32_t height = 480;
  uint32_t showAtStart = 1;
  std::array<uint8_t, 16> imageOrder{2, 1, 3, 4, 5, 6, 8, 9, 7};
  std::array<uint8_t, 8> soundOrder{2, 3, 1};
  uint32_t threadedMode = 0;
  uint32_t debugMode = 0;
  uint32_t soundMode = 1;
  uint32_t resizable = 0;
  uint32_t optionA = 1;  // window 0 has a frame
  uint32_t optionB = 0;
  uint32_t alwaysSearchPacks = 0;
  uint32_t packsNotFirst = 0;
  std::string title = "qvrun";  // Shift-JIS
  std::optional<uint16_t> claimedTitleLength;
};
std::vector<uint8_t> WriteEngineConfig(const EngineConfigSpec& config);

// ---- Compiled error list qvbin\qve.qbn ----
struct ErrorListRow {
  uint32_t code = 0;
  std::string text;  // Shift-JIS (ASCII here), with printf conversions for the report's arguments
};
std::vector<uint8_t> WriteErrorList(const std::vector<ErrorListRow>& rows);

// ---- Compiled script file qvbin\qvt%05d.qbn ----
struct CompiledArgRecord {
  uint8_t id = 0;
  uint8_t type = qbn::kExprInt;
  uint8_t mode = 0;  // ValueMode, or the assignment operator of a target
  uint32_t length = 0;
  uint32_t offset = 0;
};
struct CompiledCommand {
  uint8_t code = 0;
  uint16_t value = 0;
  std::vector<CompiledArgRecord> args;
  uint32_t line = 0;
  std::optional<uint8_t> claimedArgCount;
};
struct CompiledScript {
  std::vector<CompiledCommand> commands;
  std::vector<uint8_t> expressions;
};
struct ScriptFileOptions {
  // Lies for tests: each replaces the header field as written.
  std::optional<uint32_t> claimedCommandCount;
  std::optional<uint32_t> claimedCommandSize;
  std::optional<uint32_t> claimedArgumentSize;
  std::optional<uint32_t> claimedExpressionSize;
  std::optional<uint32_t> claimedLineSize;
};
// The file's bytes with every section scrambled by the key word (most significant byte first).
std::vector<uint8_t> WriteScriptFile(const CompiledScript& script, uint32_t keyWord,
                                     const ScriptFileOptions& options = {});

// The file name of script file n: "qvbin\qvt%05d.qbn" (engine form) and "qvbin/qvt%05d.qbn" (disk form).
std::string ScriptFileName(uint32_t number, char separator = '\\');
