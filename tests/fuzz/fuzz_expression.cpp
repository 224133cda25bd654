// Fuzz entry: the expression evaluator on any token stream, over the variables of a small game, in every mode and
// with the reference-only switch.
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/window_record.h"
#include "graphics/system_objects.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "script/command_list.h"
#include "script/expression.h"
#include "script/labels.h"
#include "script/script_file.h"
#include "script/script_system.h"
#include "script/variables.h"
#include "tools/qvmake/assembler.h"
#include "tools/qvmake/expr_compiler.h"

namespace {

// Variables of every kind the seeds use: a two-dimensional int array, a float array, a text array
// and a plain int.
const char kGame[] =
    "global int a(3, 4) = 7\nglobal float f(2) = 2.5\nglobal str s(3) = \"text\"\nglobal int n = -3\n"
    "SYSTEM_START:\nwait frames=1\n";

// Assembled on the first call and kept, so the seeds and Setup share one set of variable ids.
AssembledGame& Assembled() {
  static AssembledGame game = [] {
    AssembledGame g;
    std::string error;
    AssembleScripts({{"main.qvs", kGame}}, g, error);
    return g;
  }();
  return game;
}

// The game files are loaded only on the first call; the abort state is reset on every input.
void Setup() {
  static bool done = [] {
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    CreateWindowRecords();
    CreateSystemObjects();
    InitScriptSystemTables();
    GameFiles files = WriteGameFiles(Assembled(), {});
    auto span = [&](const char* name) {
      const std::vector<uint8_t>* f = files.Find(name);
      return std::span<const uint8_t>(f->data(), f->size());
    };
    ParseErrorTextTable(span("qvbin/qve.qbn"));
    ParseCommandList(span("qvbin/qvc.qbn"));
    ParseScriptTableHeader(span("qvbin/qvt.qbn"));
    ParseScriptFileList(span("qvbin/qvt_list.qbn"));
    SetVariableList(span("qvbin/qvv.qbn"));
    InitScriptVariables(-1);
    return true;
  }();
  (void)done;
  ResetAbortForTests();
}

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  const char* texts[] = {
      "a(1, 2) * 3 + n",
      "f(1) / 0.5 - 1",
      "s(0) + str(a(2, 3)) + \"\\n\"",
      "num(\"0x1F\") % 7",
      "#a(1, 2)",
      "$50(#a, 2, 3)",
      "$52(#s(1)) == \"text\"",
      "@a",
      "-n & 6 | 1 ^ 3",
      "1 <= 2 && 3 > 2 || 0",
      "$10 * f(0)",
      "'\\\\q' + s(2)",
  };
  std::vector<std::vector<uint8_t>> seeds;
  const auto& ids = Assembled().variableIds;
  // Maps a seed's name to its assembled id, with type 2 for f, 3 for s and 1 for the rest; a name
  // the game lacks fails the lookup.
  ExprLookup lookup = [&](const std::string& name, ExprVariable& v) {
    auto it = ids.find(name);
    if (it == ids.end()) return false;
    v.id = it->second;
    v.type = name == "f" ? 2 : (name == "s" ? 3 : 1);
    return true;
  };
  for (const char* t : texts) {
    std::vector<uint8_t> out;
    std::string error;
    // The compile result is not checked, so whatever ends up in out becomes a seed.
    CompileExpression(t, lookup, out, error);
    seeds.push_back(out);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  // Every evaluator gets the whole input as its token stream, n bytes long.
  uint32_t n = static_cast<uint32_t>(size);
  // One text buffer serves both text evaluators.
  char text[kTextBufferSize];
  EvalIntExpr(data, n);
  EvalFloatExpr(data, n);
  EvalFloatExprAsInt(data, n);
  EvalExprAsText(text, data, n);
  EvalFloatExprAsText(text, data, n);
  // The switch is on for one integer evaluation only and is cleared before the next call, so later
  // evaluations and later inputs run in normal mode.
  g_ReferenceOnly = true;
  EvalIntExpr(data, n);
  g_ReferenceOnly = false;
  // The load-time table stops at the first variable.
  InitOperatorTable(0);
  EvalExprAsText(text, data, n);
  // Mode 1 is set again before returning, so the next input's evaluations use that table.
  InitOperatorTable(1);
  return 0;
}
