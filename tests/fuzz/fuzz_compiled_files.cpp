// Fuzz entry: the loaders of the compiled data files and of compiled script files. The first byte of the input
// chooses the loader, the rest is the file; the other files of a valid game are in place around it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "core/errors.h"
#include "core/window_record.h"
#include "files/format_keys.h"
#include "graphics/system_objects.h"
#include "objects/object_tree.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "script/command_list.h"
#include "script/engine_config.h"
#include "script/labels.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/script_system.h"
#include "script/script_task.h"
#include "script/variables.h"
#include "tools/qvmake/assembler.h"

namespace {

const char kSource[] =
    "global int n(3) = 2\nglobal str s = \"abc\"\nSYSTEM_START:\nint a(2, 2) = 1\nloop 3\n  a(1, 1) += n(2)\n"
    "  if a(1, 1) > 4\n    break\n  endif\nendloop\ncall SUB i1=4, s1=\"x\"\nthread name=\"t\", label=\"SUB\"\n"
    "goto END\nSUB:\nreturn i1=$param(0) * 2\nEND:\nwait frames=1\n";

const GameFiles& Game() {
  static const GameFiles files = [] {
    GameFiles f;
    std::string error;
    AssembleGame({{"main.qvs", kSource}}, AssembleOptions{}, f, error);
    return f;
  }();
  return files;
}

std::span<const uint8_t> File(const char* name) {
  const std::vector<uint8_t>* f = Game().Find(name);
  return std::span<const uint8_t>(f->data(), f->size());
}

void Setup() {
  static bool done = [] {
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    CreateWindowRecords();
    g_Windows[0]->mWidth = 64;
    g_Windows[0]->mHeight = 64;
    CreateSystemObjects();
    InitScriptSystemTables();
    SetScriptKeyWord(kScriptKeyWord);
    return true;
  }();
  (void)done;
  ResetErrorsForTests();
  ResetAbortForTests();
  ParseErrorTextTable(File("qvbin/qve.qbn"));
}

// The valid files in place, except the one being fuzzed.
void LoadValid(int except) {
  if (except != 0) ParseCommandList(File("qvbin/qvc.qbn"));
  if (except != 1) ParseScriptTableHeader(File("qvbin/qvt.qbn"));
  if (except != 2) ParseScriptFileList(File("qvbin/qvt_list.qbn"));
  if (except != 3) {
    SetVariableList(File("qvbin/qvv.qbn"));
    InitScriptVariables(-1);
  }
  if (except != 4) ParseLabelList(File("qvbin/qvl.qbn"));
}

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  const char* names[] = {"qvbin/qvc.qbn", "qvbin/qvt.qbn",   "qvbin/qvt_list.qbn", "qvbin/qvv.qbn",
                         "qvbin/qvl.qbn", "qvbin/qvcfg.qbn", "qvbin/qvt00000.qbn"};
  std::vector<std::vector<uint8_t>> seeds;
  for (uint8_t i = 0; i < 7; ++i) {
    std::vector<uint8_t> s{i};
    const std::vector<uint8_t>* f = Game().Find(names[i]);
    s.insert(s.end(), f->begin(), f->end());
    seeds.push_back(s);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Setup();
  std::span<const uint8_t> file(data + 1, size - 1);
  int which = data[0] % 7;
  LoadValid(which);
  switch (which) {
    case 0:
      if (ParseCommandList(file) == 0) {
        // Every name the list gives can be read for messages.
        for (uint32_t slot = 0; slot < qbn::kCommandSlotCount; ++slot) CommandArgName(slot, 0);
      }
      break;
    case 1: ParseScriptTableHeader(file); break;
    case 2: ParseScriptFileList(file); break;
    case 3:
      if (SetVariableList(file) == 0) InitScriptVariables(-1);
      break;
    case 4:
      if (ParseLabelList(file) == 0) FindLabel("SUB", 3);
      break;
    case 5: ParseEngineConfig(file); break;
    default:
      // A loaded file passed every check: each instruction's handler and records are there to be read.
      if (LoadScriptFileFromBytes(0, file) == 0) {
        const ScriptFile* f = g_ScriptFileTable[0];
        for (uint32_t pc = 0; pc < f->mCommandCount; ++pc) {
          if (!f->mHandlers.own[pc] || !f->mHandlers.paused[pc]) __builtin_trap();
          f->Line(pc);
        }
      }
      break;
  }
  FreeScriptSystemForTests();
  return 0;
}
