// The image file writer and file operations command through assembled scripts on a headless engine. Every file
// written is read back by an independent decoder: stb_image (BMP, JPEG), libpng, libwebp.
#include <gtest/gtest.h>
#include <png.h>
#include <stb/stb_image.h>
#include <webp/decode.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings_values.h"
#include "files/read_ahead.h"
#include "graphics/commands/save_image_command.h"
#include "graphics/image_decode.h"
#include "graphics/layer_record.h"
#include "platform/folders.h"
#include "script/scheduler.h"
#include "tests/script/script_fixture.h"
#include "tests/support/wait_until.h"
#include "tools/qvmake/image_writers.h"

namespace {

const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

RgbaImage Picture(int w, int h) {
  RgbaImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.Set(x, y, static_cast<uint8_t>(200 + x), static_cast<uint8_t>(y * 20), static_cast<uint8_t>(30 + x * 3),
              static_cast<uint8_t>(x == 0 ? 0 : 128 + y));
  return img;
}

class SaveImageTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    StartImageDecodeThread();
  }
  void TearDown() override {
    StopImageDecodeThread();
    ScriptTest::TearDown();
  }
  // A CG "p" from a PNG of the picture, then `body`; the code reported (0 for none).
  uint32_t Run(const std::string& body, const RgbaImage& picture = Picture(3, 4), int allowSse2 = 1) {
    std::string error;
    dir_.Write("pic.png", EncodePng(picture, PngColour::kRgba, error));
    EXPECT_EQ(Start("SYSTEM_START:\ncg name=\"p\", order=1, file=\"pic\"\n" + body + kIdle), 0);
    g_AllowSse2 = static_cast<uint8_t>(allowSse2);
    Frame();
    // A report whose code the text does not lead with (a code without a text in the test's list) counts as 1.
    return g_ErrorReportText.empty() ? 0 : std::max(LastCode(), 1u);
  }
  std::vector<uint8_t> Bytes(const std::string& name) { return dir_.Read(name); }
  size_t MessageBoxes() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    return backend_->messageBoxes.size();
  }
};

std::vector<uint8_t> ReadPngRgba(const std::vector<uint8_t>& file, int& w, int& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  return out;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST_F(SaveImageTest, EachFormatReadsBackAsTheLayer) {
  const RgbaImage pic = Picture(3, 4);
  struct Case {
    const char* args;
    const char* file;
    int tolerance;  // per channel; -1 skips alpha (formats without it)
    bool alpha;
  } cases[] = {
      {"bmp=1", "shot.bmp", 0, false},
      {"", "shot.png", 0, true},
      {"png=1, quality=3", "shot.png", 0, true},
      {"jpeg=1, quality=100", "shot.jpg", 64, false},  // chroma is subsampled; a swap would be 170 off
      {"webp=1, quality=101", "shot.webp", 0, true},
      {"webp=1", "shot.webp", 40, true},
      {"bmp=1, webp=1, quality=200", "shot.webp", 0, true},  // the later format wins; 200 is lossless
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Run(std::string("saveimage file=\"Shot\", cg=\"p\"") + (*c.args ? ", " : "") + c.args), 0u);
    ASSERT_TRUE(dir_.Exists(c.file));
    const std::vector<uint8_t> f = Bytes(c.file);
    int w = 0, h = 0, n = 0;
    std::vector<uint8_t> rgba;
    const std::string name = c.file;
    if (name.ends_with(".png")) {
      rgba = ReadPngRgba(f, w, h);
    } else if (name.ends_with(".webp")) {
      uint8_t* d = WebPDecodeRGBA(f.data(), f.size(), &w, &h);
      ASSERT_NE(d, nullptr);
      rgba.assign(d, d + size_t(w) * h * 4);
      WebPFree(d);
    } else {
      stbi_uc* d = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &w, &h, &n, 4);
      ASSERT_NE(d, nullptr);
      rgba.assign(d, d + size_t(w) * h * 4);
      stbi_image_free(d);
    }
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 4);
    int worst = 0;
    for (size_t i = 0; i < rgba.size(); ++i) {
      // A fully transparent pixel's colour is the transparent colour after loading; skip those colours.
      const uint8_t srcAlpha = pic.rgba[i / 4 * 4 + 3];
      if (i % 4 == 3) {
        if (c.alpha) worst = std::max(worst, std::abs(rgba[i] - srcAlpha));
        continue;
      }
      if (srcAlpha == 0) continue;
      worst = std::max(worst, std::abs(rgba[i] - pic.rgba[i]));
    }
    EXPECT_LE(worst, c.tolerance);
    Restart();
  }
}

TEST_F(SaveImageTest, BmpLayoutAndBaselineJpeg) {
  ASSERT_EQ(Run("saveimage file=\"a\", cg=\"p\", bmp=1\nsaveimage file=\"a\", cg=\"p\", jpeg=1, quality=0"), 0u);
  const std::vector<uint8_t> b = Bytes("a.bmp");
  ASSERT_EQ(b.size(), 54u + 12 * 4);  // width 3: 9 data bytes and 3 padding a row
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), b.size());
  EXPECT_EQ(U32(b, 10), 54u);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(U32(b, 18), 3u);
  EXPECT_EQ(U32(b, 22), 4u);
  EXPECT_EQ(b[26] | b[27] << 8, 1);
  EXPECT_EQ(b[28] | b[29] << 8, 24);
  for (size_t i = 30; i < 54; ++i) EXPECT_EQ(b[i], 0) << i;
  // The first row stored is the picture's last (y = 3): pixel x = 1 is B, G, R = 33, 60, 201.
  EXPECT_EQ(b[54 + 3], 33);
  EXPECT_EQ(b[54 + 4], 60);
  EXPECT_EQ(b[54 + 5], 201);
  EXPECT_EQ(b[54 + 9] | b[54 + 10] | b[54 + 11], 0);
  const std::vector<uint8_t> j = Bytes("a.jpg");
  bool baseline = false;
  for (size_t i = 0; i + 1 < j.size(); ++i) baseline |= j[i] == 0xFF && j[i + 1] == 0xC0;
  EXPECT_TRUE(baseline);
}

TEST_F(SaveImageTest, PngLevelsAreClampedAndNamesNotDoubled) {
  std::filesystem::create_directories(dir_.path() + "/Dir");
  ASSERT_EQ(Run("saveimage file=\"l12.png\", cg=\"p\", quality=12\nsaveimage file=\"l9\", cg=\"p\", quality=9\n"
                "saveimage file=\"lm1\", cg=\"p\", quality=-1\nsaveimage file=\"l0\", cg=\"p\", quality=0\n"
                "saveimage file=\"dir/UP.PNG\", cg=\"p\""),
            0u);
  EXPECT_EQ(Bytes("l12.png"), Bytes("l9.png"));
  EXPECT_EQ(Bytes("lm1.png"), Bytes("l0.png"));
  EXPECT_NE(Bytes("l0.png"), Bytes("l9.png"));
  EXPECT_FALSE(dir_.Exists("l12.png.png"));
  // Names are lower-cased; ".PNG" already ends the name.
  EXPECT_TRUE(dir_.Exists("Dir/up.png"));
}

// A write that fails keeps the old file whole: BMP and JPEG show a box, PNG reports 100200.
TEST_F(SaveImageTest, AFailedWriteKeepsTheOldFile) {
  struct Case {
    const char* args;
    const char* file;
    uint32_t code;
  } cases[] = {{"bmp=1", "k.bmp", 0}, {"jpeg=1", "k.jpg", 0}, {"webp=1", "k.webp", 0}, {"", "k.png", 100200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    dir_.Write(c.file, std::string("old"));
    plat::FailAtomicWriteStepForTests(5, EACCES);
    Run(std::string("saveimage file=\"k\", cg=\"p\"") + (*c.args ? ", " : "") + c.args);
    plat::FailAtomicWriteStepForTests(0, 0);
    // The game's error list has no text for 100200 here: the report names the code after the internal-error text.
    if (c.code)
      EXPECT_TRUE(Aborted() && g_ErrorReportText.find("[100200]") != std::string::npos) << g_ErrorReportText;
    else
      EXPECT_TRUE(g_ErrorReportText.empty()) << g_ErrorReportText;
    EXPECT_GE(MessageBoxes(), 1u);
    const std::vector<uint8_t> kept = Bytes(c.file);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
    Restart();
  }
}

// A CG without pixels (a destination the CG processing made and never filled) writes nothing, in every format,
// and reports nothing: a failed result, no file, no message box, no error. An old file of the name stays.
TEST_F(SaveImageTest, ACgWithoutPixelsWritesNothing) {
  ASSERT_EQ(Run(""), 0u);
  LayerRecord* empty = AllocLayerRecord();
  ASSERT_NE(empty, nullptr);
  empty->mWidth = 3;  // a size without a block, as such a destination has
  empty->mHeight = 4;
  const struct {
    const char* file;
    int (*save)(const LayerRecord&, const std::string&);
    int result;
  } cases[] = {
      {"e.bmp", [](const LayerRecord& l, const std::string& n) { return SaveBmp(l, n); }, -1},
      {"e.png", [](const LayerRecord& l, const std::string& n) { return SaveLayerPng(l, n, 5); }, 1},
      {"e.jpg", [](const LayerRecord& l, const std::string& n) { return SaveJpeg(l, n, 90); }, -1},
      {"e.webp", [](const LayerRecord& l, const std::string& n) { return SaveWEBP(l, n, 90); }, -1},
  };
  dir_.Write("e.png", std::string("old"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.save(*empty, c.file), c.result);
    EXPECT_TRUE(g_ErrorReportText.empty()) << g_ErrorReportText;
  }
  EXPECT_FALSE(dir_.Exists("e.bmp"));
  EXPECT_FALSE(dir_.Exists("e.jpg"));
  EXPECT_FALSE(dir_.Exists("e.webp"));
  const std::vector<uint8_t> kept = Bytes("e.png");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
  EXPECT_EQ(MessageBoxes(), 0u);
  EXPECT_FALSE(Aborted());
  DestroyLayerRecord(empty);
}

TEST_F(SaveImageTest, MissingCgIsReported) {
  EXPECT_EQ(Run("saveimage file=\"x\", cg=\"nothere\""), 101250u);
  EXPECT_FALSE(dir_.Exists("x.png"));
}

TEST_F(SaveImageTest, FoldersCopiesAndDeletes) {
  dir_.Write("Data/Src.TXT", std::string("new"));
  dir_.Write("dst.txt", std::string("older and longer"));
  dir_.Write("full/keep.txt", std::string("k"));
  dir_.Write("gone.txt", std::string("g"));
  std::filesystem::create_directories(dir_.path() + "/empty");
  ASSERT_EQ(Run("saveimage folder=\"made/Deep/er\", mkdir=1\n"
                "saveimage file=\"data/src.txt\", file2=\"dst.txt\", copy=1\n"
                "saveimage file=\"gone.txt\", delete=1\n"
                "saveimage folder=\"full\", delete=1\n"
                "saveimage folder=\"empty/\", delete=1\n"
                "saveimage file=\"nothing.txt\", file2=\"x.txt\", copy=1, delete=1\n"),
            0u);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() + "/made/deep/er"));
  const std::vector<uint8_t> copied = Bytes("dst.txt");
  EXPECT_EQ(std::string(copied.begin(), copied.end()), "new");
  EXPECT_FALSE(dir_.Exists("gone.txt"));
  EXPECT_TRUE(dir_.Exists("full/keep.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/empty"));
  EXPECT_FALSE(dir_.Exists("x.txt"));
  EXPECT_EQ(MessageBoxes(), 0u);  // failures are only logged
}

TEST_F(SaveImageTest, ReadAheadRequests) {
  struct Case {
    const char* args;
    int allow;
    int32_t queued;
    uint32_t group;
  } cases[] = {{"readahead=2", 1, 1, 1}, {"readahead=4", 1, 1, 3}, {"readahead=2", 0, 0, 0},
               {"readahead=5", 1, 0, 0}, {"readahead=0", 1, 0, 0}, {"readahead=-1", 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " allow " + std::to_string(c.allow));
    ClearReadAheadQueue();
    ASSERT_EQ(Run(std::string("saveimage file=\"Pic/A.png\", ") + c.args, Picture(3, 4), c.allow), 0u);
    EXPECT_EQ(g_ReadAheadRing.count, c.queued);
    if (c.queued) {
      EXPECT_STREQ(g_ReadAheadRing.names[0], "pic\\a.png");
      EXPECT_EQ(g_ReadAheadRing.group[0], c.group);
    }
    Restart();
  }
  // A full ring drops the request.
  ClearReadAheadQueue();
  for (int i = 0; i < kReadAheadRingSize; ++i) ASSERT_EQ(PushReadAheadRequest(0, "x" + std::to_string(i), 0), 0);
  ASSERT_EQ(Run("saveimage file=\"late\", readahead=1"), 0u);
  EXPECT_EQ(g_ReadAheadRing.count, kReadAheadRingSize);
}

// A fake xdg-open on PATH records its arguments.
TEST_F(SaveImageTest, OpenHandsFilesAndAddressesToTheDesktop) {
  const std::string bin = dir_.path() + "/bin";
  std::filesystem::create_directories(bin);
  const std::string log = dir_.path() + "/opened.txt";
  {
    std::ofstream s(bin + "/xdg-open");
    s << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log << "'\n";
  }
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  dir_.Write("Manual.HTML", std::string("m"));
  dir_.Write("setup.exe", std::string("MZ"));
  // What the desktop would run rather than show is never handed over.
  dir_.Write("game.desktop", std::string("[Desktop Entry]\nExec=sh -c 'touch ran'\n"));
  dir_.Write("update.sh", std::string("touch ran\n"));
  dir_.Write("notes.txt", std::string("touch ran\n"));
  std::filesystem::permissions(dir_.path() + "/notes.txt", std::filesystem::perms::owner_all);
  ASSERT_EQ(Run("saveimage file=\"setup.exe\", open=1\n"
                "saveimage file=\"game.desktop\", open=1\n"
                "saveimage file=\"update.sh\", openwait=1\n"
                "saveimage file=\"notes.txt\", open=1\n"
                "saveimage file=\"missing.html\", open=1\n"
                "saveimage file=\"\", open=1\n"
                "saveimage file=\"manual.html\", open=1, params=\"-x\"\n"
                "saveimage file=\"https://example.org/\", openwait=1\n"),
            0u);
  setenv("PATH", oldPath.c_str(), 1);
  std::string text;
  WaitUntil([&] {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return std::count(text.begin(), text.end(), '\n') >= 2;
  });
  EXPECT_NE(text.find("1|" + std::filesystem::path(dir_.path() + "/Manual.HTML").lexically_normal().string()),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("1|https://example.org/\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

// The waiting form holds every script until the program has ended (another task's frame count stands still);
// frames go on meanwhile, and the scripts go on together afterwards.
TEST_F(SaveImageTest, OpenAndWaitHoldsTheScriptsUntilTheProgramEnds) {
  const std::string bin = dir_.path() + "/bin";
  std::filesystem::create_directories(bin);
  const std::string log = dir_.path() + "/opened.txt";
  const std::string release = dir_.path() + "/release";
  {
    // The program ends when the test says so.
    std::ofstream s(bin + "/xdg-open");
    s << "#!/bin/sh\nwhile [ ! -e '" << release << "' ]; do sleep 0.01; done\necho \"$1\" > '" << log << "'\n";
  }
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  dir_.Write("manual.html", std::string("m"));
  ASSERT_EQ(Start("global int r = 0\nglobal int n = 0\nSYSTEM_START:\nthread name=\"count\", label=\"COUNT\"\n"
                  "wait frames=3\nsaveimage file=\"manual.html\", openwait=1\nr = 1\n" +
                  std::string(kIdle) + "COUNT:\nloop\n  n += 1\n  wait frames=1\nendloop\n"),
            0);
  for (int i = 0; i < 10 && !ScriptHolder(); ++i) Frame();
  ASSERT_NE(ScriptHolder(), nullptr);
  setenv("PATH", oldPath.c_str(), 1);
  Frame();  // the counter may have had its turn in the pass that started the wait
  const int64_t held = Int("n");
  EXPECT_GT(held, 0);
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Frame();
  }
  EXPECT_EQ(Int("r"), 0);
  EXPECT_EQ(Int("n"), held);
  EXPECT_FALSE(std::filesystem::exists(log));
  std::ofstream{release};
  WaitUntil([&] {
    Frame();
    return Int("r") != 0;
  });
  EXPECT_EQ(Int("r"), 1);
  EXPECT_TRUE(std::filesystem::exists(log));  // the program had ended before the script went on
  EXPECT_EQ(ScriptHolder(), nullptr);
  Frame();
  Frame();
  EXPECT_GT(Int("n"), held);
}

}  // namespace
