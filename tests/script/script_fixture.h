// A headless engine as far as the script system: a game folder written from assembler sources, the file I/O
// thread, the window records, the object roots, the script key and the script tables. Frames run the scheduler as
// the frame tick does (a pass, again while a handler asked for another one).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "core/errors.h"
#include "core/window_record.h"
#include "files/file_io_thread.h"
#include "files/format_keys.h"
#include "graphics/system_objects.h"
#include "objects/object_tree.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "script/scheduler.h"
#include "script/script_file.h"
#include "script/script_system.h"
#include "script/script_task.h"
#include "script/variables.h"
#include "tests/support/headless_engine.h"
#include "tests/support/script_game.h"
#include "tests/support/temp_dir.h"

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &engine_.backend();
    ResetMainLoopForTests();
    clock_.Install();
    ASSERT_TRUE(engine_.Locate(dir_.path()));
    EngineParts parts;
    parts.fileIo = true;
    parts.windows = true;
    parts.systemObjects = true;
    parts.scriptTables = true;
    ASSERT_TRUE(engine_.Start(parts));
  }
  void TearDown() override {
    engine_.Stop();
    clock_.Uninstall();
  }

  // Assembles the game, writes it and starts the script system (the key word of the options, else the engine's
  // own). `change` may alter the assembled game first, to write files that lie.
  int Start(const std::vector<ScriptSource>& scripts, const AssembleOptions& options = {},
            void (*change)(AssembledGame&, GameFiles&) = nullptr) {
    std::string error;
    AssembledGame game;
    EXPECT_TRUE(AssembleScripts(scripts, game, error)) << error;
    ids_ = game.variableIds;
    GameFiles files = WriteGameFiles(game, options);
    if (change) change(game, files);
    for (const auto& f : files.files) dir_.Write(f.first, f.second);
    if (!dir_.Exists("qvcfg.dat")) dir_.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
    SetScriptKeyWord(options.keyWord ? options.keyWord : kScriptKeyWord);
    return StartScriptSystem();
  }
  int Start(const std::string& mainSource) { return Start(std::vector<ScriptSource>{{"main.qvs", mainSource}}); }

  // Back to a fresh engine after a start that failed (the I/O thread ends on a fatal report).
  void Restart() {
    FreeScriptSystemForTests();
    FreeObjectTreesForTests();
    StopFileIoThread();
    ResetErrorsForTests();
    ResetAbortForTests();
    StartFileIoThread();
    ASSERT_EQ(CreateSystemObjects(), 0);
  }

  // One frame of script passes, as the frame tick runs them.
  void Frame() {
    ++g_FrameCounter;
    do {
      g_RerunFlags = {0, 0};
      ++g_StepCounter;
      StepAllScriptTasks();
      if (AbortRequested()) return;
    } while (g_RerunFlags[0] != 0 || g_RerunFlags[1] != 0);
  }
  void Frames(int n) {
    for (int i = 0; i < n && !AbortRequested(); ++i) Frame();
  }

  // Variables by name.
  uint32_t VarId(const std::string& name) const {
    auto it = ids_.find(name);
    EXPECT_NE(it, ids_.end()) << "no variable " << name;
    return it == ids_.end() ? 0 : it->second;
  }
  int64_t Int(const std::string& name, int64_t k = 0) { return ReadElementAsInt(VarId(name), k); }
  double Float(const std::string& name, int64_t k = 0) { return ReadElementAsFloat(VarId(name), k); }
  std::string Text(const std::string& name, int64_t k = 0) {
    const char* t = GetVariableText(VarId(name), k);
    return t ? t : "<none>";
  }

  // The code of the last report (0 when nothing was reported).
  uint32_t LastCode() const { return g_ErrorReportText.empty() ? 0 : ReportedCode(g_ErrorReportText); }
  bool Aborted() const { return AbortRequested(); }
  ObjectNode* TaskNode(const std::string& name) { return FindObjectNode(TaskRoot(), name, 0); }
  ScriptTask* Task(const std::string& name) { return TaskOf(TaskNode(name)); }

  HeadlessEngine engine_;
  TempDir dir_;
  plat::HeadlessBackend* backend_ = nullptr;
  plat::FakeClock clock_{1000};

 private:
  std::map<std::string, uint32_t> ids_;
};
