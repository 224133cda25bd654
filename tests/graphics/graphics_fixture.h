// Shared set-up of the object-tree tests: a headless backend, an error list that names every code the tree
// reports (so a test can see which code came), the window records and the system objects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/window_record.h"
#include "graphics/layer_record.h"
#include "graphics/system_objects.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "tests/support/headless_engine.h"

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &engine_.backend();
    std::vector<uint8_t> f(16, 0);
    auto row = [&f](uint32_t code, const std::string& text) {
      for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(code >> (8 * i)));
      f.insert(f.end(), text.begin(), text.end());
      f.push_back(0);
      ++f[8];
    };
    row(100230, "E100230 [%s]");
    row(100242, "E100242 [%s]");
    row(900020, "E900020");
    ParseErrorTextTable(f);
    EngineParts parts;
    parts.windows = true;
    parts.systemObjects = true;
    parts.screenWidth = screenW_;
    parts.screenHeight = screenH_;
    ASSERT_TRUE(engine_.Start(parts));
  }
  void TearDown() override { engine_.Stop(); }

  // The text of the last report ("" when none), and whether a fatal report stopped the engine.
  std::string LastReport() const { return g_ErrorReportText; }
  bool Aborted() const { return g_AbortAll.load() != 0; }
  size_t MessageBoxes() const { return backend_->messageBoxes.size(); }

  HeadlessEngine engine_;
  plat::HeadlessBackend* backend_ = nullptr;
  int32_t screenW_ = 640, screenH_ = 480;
};
