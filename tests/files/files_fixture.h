// A game folder for the file-access tests: the temp folder is the game, its paths are built as the entry builds
// them, the plug-in modules are loaded, and the I/O thread runs for the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/entry.h"
#include "app/startup.h"
#include "core/errors.h"
#include "files/file_access.h"
#include "files/file_io_thread.h"
#include "files/pack_set.h"
#include "platform/headless/headless.h"
#include "plugins/plugin_table.h"
#include "tests/support/headless_engine.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/pack_writer.h"

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &engine_.backend();
    ASSERT_TRUE(engine_.Locate(dir_.path()));
    EngineParts parts;
    parts.plugins = true;
    parts.fileIo = true;
    ASSERT_TRUE(engine_.Start(parts));
  }
  void TearDown() override { engine_.Stop(); }

  // Writes a pack built from `files` (fails the test when the writer refuses).
  void WritePack(const std::string& relative, const std::vector<PackSourceFile>& files,
                 const PackWriteOptions& options = {}) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildPack(files, options, bytes, error)) << error;
    dir_.Write(relative, bytes);
  }
  static PackSourceFile Entry(const std::string& name, const std::string& text, bool compress = false,
                              bool repair = true) {
    PackSourceFile f;
    f.name = name;
    f.data.assign(text.begin(), text.end());
    f.compress = compress;
    f.repair = repair;
    return f;
  }
  static std::string Text(const LoadedFile& f) {
    return f.data ? std::string(reinterpret_cast<const char*>(f.data.get()), f.size) : std::string();
  }
  // Loads a file through the whole entry; the text read, or "<n>" with LoadFile's result n when it failed.
  static std::string Load(const std::string& name, int report = 1) {
    LoadedFile f;
    int r = LoadFile(f, name, report, 1);
    return r == 0 ? Text(f) : "<" + std::to_string(r) + ">";
  }
  std::vector<plat::MessageBoxRequest> Boxes() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    return backend_->messageBoxes;
  }
  std::vector<plat::ErrorDialogRequest> Dialogs() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    return backend_->errorDialogs;
  }

  HeadlessEngine engine_;
  TempDir dir_;
  plat::HeadlessBackend* backend_ = nullptr;
};
