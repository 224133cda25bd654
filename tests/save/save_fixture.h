// Save tests: the script fixture with the plug-in modules (the codecs), the save folder "save\" in the game folder
// and helpers that run one step of a script per frame.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings_values.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "plugins/plugin_table.h"
#include "save/save_data.h"
#include "tests/script/script_fixture.h"
#include "tools/qvmake/save_writer.h"

// What one step of a save test came to: the code it reported (0 for none, 1 for a report without a code), and the
// fatal flag and the abort of the frame that reported it.
struct StepResult {
  uint32_t code = 0;
  bool fatal = false;
  bool aborted = false;
  bool operator==(const StepResult&) const = default;
  // Compared with a bare code, only the code counts.
  bool operator==(uint32_t c) const { return code == c; }
};
// A failure reported while the game goes on.
inline StepResult Survived(uint32_t code) { return StepResult{code, false, false}; }
// A failure that ends the game.
inline StepResult Fatal(uint32_t code) { return StepResult{code, true, true}; }
inline void PrintTo(const StepResult& r, std::ostream* os) {
  *os << r.code << (r.fatal ? " fatal" : "") << (r.aborted ? " aborted" : "");
}

class SaveTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    EngineParts parts;
    parts.plugins = true;
    parts.fileIo = true;
    parts.windows = true;
    parts.systemObjects = true;
    parts.scriptTables = true;
    ASSERT_TRUE(engine_.Start(parts));
    g_SaveFolder = "save\\";
  }
  void TearDown() override {
    FreeMemorySaves();
    ScriptTest::TearDown();
  }

  // Starts a game of `globals` whose SYSTEM task runs `steps` one per frame (each step may hold several lines).
  // Step k runs in frame k + 1; Step() runs the next one.
  void StartSteps(const std::string& globals, const std::vector<std::string>& steps) {
    std::string src = globals + "\nglobal int stepsdone = 0\nSYSTEM_START:\n";
    for (const std::string& s : steps) src += s + "\nstepsdone += 1\nwait frames=1\n";
    src += "loop\n  wait frames=1\nendloop\n";
    ASSERT_EQ(Start(src), 0);
    // Kind 0 is in no group, so the step counter is never saved or loaded with the game's variables.
    g_VariableTable[VarId("stepsdone")].mKind = 0;
    steps_ = 0;
  }
  // Runs the next step: the code it reported, and whether that report ended the game, as its first frame left them.
  // A command that fails ends the task's turn; the rest of its step runs in the next frame, which this runs too
  // (after forgetting the report and the abort, so that it can run).
  StepResult Step() {
    ForgetReport();
    Frame();
    const std::string report = g_ErrorReportText;
    StepResult result;
    result.fatal = g_FatalErrorReported.load() != 0;
    result.aborted = Aborted();
    ++steps_;
    for (int extra = 0; extra < 3 && Int("stepsdone") < steps_; ++extra) {
      ForgetReport();
      Frame();
    }
    EXPECT_EQ(Int("stepsdone"), steps_);
    g_ErrorReportText = report;
    if (!report.empty()) {
      const uint32_t code = LastCode();
      result.code = code ? code : 1;
    }
    return result;
  }
  // Forgets the last report (the error list stays loaded), and the abort a fatal one set, so the next step runs.
  void ForgetReport() {
    g_ErrorReportText.clear();
    g_ErrorDialogShown = 0;
    g_FatalErrorReported = 0;
    ResetAbortForTests();
  }

  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    std::vector<std::string> texts;
    for (const auto& b : backend_->messageBoxes) texts.push_back(b.text);
    return texts;
  }
  void ClearBoxes() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    backend_->messageBoxes.clear();
    backend_->errorDialogs.clear();
  }
  size_t ErrorDialogs() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    return backend_->errorDialogs.size();
  }

  // A picture of w x h with a pattern and partial alpha, attached to the CG leaf at `path`.
  LayerRecord* Paint(const std::string& path, int w, int h) {
    LayerRecord* r = LayerOf(FindObjectNode(CgRoot(), path, 0));
    EXPECT_NE(r, nullptr) << path;
    if (!r) return nullptr;
    uint8_t* block = AllocPixelBlock(w, h);
    for (int i = 0; i < w * h * 4; ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
    AttachCgPixels(r, block, w, h);
    r->mTransparent = 1;
    return r;
  }
  static std::vector<uint8_t> Pixels(const LayerRecord* r) {
    return r && r->mPixels ? std::vector<uint8_t>(r->mPixels, r->mPixels + size_t(r->mWidth) * r->mHeight * 4)
                           : std::vector<uint8_t>{};
  }

  int64_t steps_ = 0;

  std::vector<uint8_t> SaveFile(const std::string& name) { return dir_.Read("save/" + name + ".sd"); }
  void WriteSave(const std::string& name, const std::vector<uint8_t>& bytes) {
    dir_.Write("save/" + name + ".sd", bytes);
  }
};

// The text of the load's refusal of a damaged save, as its first line reads.
inline bool IsDamagedBox(const std::string& text) {
  return text.find("不正セーブファイルの可能性") != std::string::npos;
}
