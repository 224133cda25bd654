// Fuzz entry: the script-line tokenizer on any bytes, starting inside or outside a block comment, with integer or
// float kinds and token arrays shorter than the line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/system_services.h"
#include "core/errors.h"
#include "core/window_record.h"
#include "graphics/system_objects.h"
#include "platform/headless/headless.h"
#include "script/command_list.h"
#include "script/script_file.h"
#include "script/script_system.h"
#include "script/variables.h"
#include "tools/qvmake/assembler.h"

namespace {

// The tokenizer writes into the six-element arrays tok and kind or fkind; flag carries the
// block-comment state in and out.
const char kGame[] =
    "global str tok(6) = \"\"\nglobal int kind(6) = 0\nglobal float fkind(6) = 0\nglobal int flag = 0\n"
    "SYSTEM_START:\nwait frames=1\n";

// The script is assembled once; Id looks names up in its variableIds, and at() throws on an
// unknown name.
AssembledGame& Assembled() {
  static AssembledGame game = [] {
    AssembledGame g;
    std::string error;
    AssembleScripts({{"main.qvs", kGame}}, g, error);
    return g;
  }();
  return game;
}

uint32_t Id(const char* name) { return Assembled().variableIds.at(name); }

// Setup runs once: windows, system objects, script tables and the variable list from the assembled
// qvv.qbn; the abort flag is cleared on every input.
void Setup() {
  static bool done = [] {
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    CreateWindowRecords();
    CreateSystemObjects();
    InitScriptSystemTables();
    GameFiles files = WriteGameFiles(Assembled(), {});
    const std::vector<uint8_t>* list = files.Find("qvbin/qvv.qbn");
    SetVariableList(std::span<const uint8_t>(list->data(), list->size()));
    InitScriptVariables(-1);
    return true;
  }();
  (void)done;
  ResetAbortForTests();
}

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  const char* lines[] = {
      "\x00"
      "a+=1;// x",
      "\x01"
      "z */ w",
      "\x02"
      "cg name=\"a b\", x=-5 /* open",
      "\x03"
      "i++ *= /= #= # \\ ( ) @ $ -= + \"cr\rx",
      "\x00"
      "\x8a\xbf\x8e\x9a word\x81",
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* l : lines) {
    // The mode byte is copied on its own because it may be zero, which would end the C string.
    std::string s(l, 1);
    s += std::string(l + 1);
    seeds.emplace_back(s.begin(), s.end());
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size == 0) return 0;
  // Mode bit 0 is flag's starting value, bit 1 picks fkind over kind, bits 2-3 the first array
  // element; e.g. 0x0E gives flag 0, fkind, element 3, leaving three slots.
  const uint8_t mode = data[0];
  StoreVariableNumber(Id("flag"), 0, mode & 1);
  const ArrayRef texts{Id("tok"), (mode >> 2) & 3};
  const ArrayRef kinds{Id((mode & 2) ? "fkind" : "kind"), (mode >> 2) & 3};
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  const int64_t n = TokenizeText(line, texts, kinds, ArrayRef{Id("flag"), 0});
  // The returned count must lie between 0 and the line's length plus one.
  if (n < 0 || static_cast<size_t>(n) > line.size() + 1) __builtin_trap();
  return 0;
}
