// Shared set-up of the image decoder tests: a headless backend, an error list that names every code the
// decoders report (so a test sees which code came), the plug-in modules, and one layer record to decode into.
// DecoderTest looks at the layer's picture (the decode thread's tests); PureDecoderTest runs a decoder alone and
// looks at the picture it gives back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/errors.h"
#include "files/file_types.h"
#include "files/loaded_file.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/layer_record.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "plugins/plugin_table.h"
#include "plugins/providers.h"
#include "tests/support/headless_engine.h"
#include "tools/qvmake/image_writers.h"

// A picture as a case looks at it: B, G, R, A rows of `width` pixels.
struct ShownPicture {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

class DecoderTest : public ::testing::Test {
 public:
  void SetUp() override {
    backend_ = &engine_.backend();
    std::vector<uint8_t>& f = errorList_;
    f.assign(16, 0);
    auto row = [&f](uint32_t code, const std::string& text) {
      for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(code >> (8 * i)));
      f.insert(f.end(), text.begin(), text.end());
      f.push_back(0);
      ++f[8];
    };
    row(kErrUnknownImageType, "E100030 [%s] [%s]");
    for (uint32_t code : {kErrBmpNotBitmap, kErrBmpPixelOffset, kErrBmpCompressed, kErrImageSize, kErrBmpTopDown})
      row(code, "E" + std::to_string(code) + " [%s]");
    ClearReports();
    EngineParts parts;
    parts.plugins = true;
    ASSERT_TRUE(engine_.Start(parts));
    layer_ = AllocLayerRecord();
    ASSERT_NE(layer_, nullptr);
  }
  void TearDown() override {
    DestroyLayerRecord(layer_);
    engine_.Stop();
    ResetPluginProvidersForTests();
  }

  // A file record whose block has exactly the file's size, so that a read past the end is caught.
  static LoadedFile FileOf(const std::vector<uint8_t>& bytes) {
    LoadedFile f;
    f.data.reset(static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size())));
    if (!bytes.empty()) std::memcpy(f.data.get(), bytes.data(), bytes.size());
    f.size = static_cast<uint32_t>(bytes.size());
    return f;
  }
  // The picture the case looks at.
  virtual ShownPicture Shown() const { return {layer_->mPixels, layer_->mWidth, layer_->mHeight}; }
  // The pixel at (x, y) as 0xAARRGGBB.
  static uint32_t Pixel(const ShownPicture& picture, int x, int y) {
    uint32_t v;
    std::memcpy(&v, picture.pixels + (size_t(y) * size_t(picture.width) + size_t(x)) * 4, 4);
    return v;
  }
  uint32_t Pixel(int x, int y) const { return Pixel(Shown(), x, y); }
  static uint32_t Argb(const RgbaImage& image, int x, int y) {
    const uint8_t* p = image.At(x, y);
    return uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  // Whether every pixel of the picture equals the image's.
  ::testing::AssertionResult SamePixels(const RgbaImage& image) const {
    const ShownPicture shown = Shown();
    if (!shown.pixels) return ::testing::AssertionFailure() << "no pixels";
    if (shown.width != image.width || shown.height != image.height)
      return ::testing::AssertionFailure() << "size " << shown.width << "x" << shown.height;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (Pixel(x, y) != Argb(image, x, y))
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") " << std::hex << Pixel(x, y) << " != " << Argb(image, x, y);
    return ::testing::AssertionSuccess();
  }

  std::string LastReport() const { return g_ErrorReportText; }
  bool Aborted() const { return g_AbortAll.load() != 0; }
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> lk(backend_->mutex);
    std::vector<std::string> texts;
    for (const auto& b : backend_->messageBoxes) texts.push_back(b.text);
    return texts;
  }
  // Forgets reports, boxes and the abort flag between the cases of a table.
  void ClearReports() {
    ResetErrorsForTests();
    ParseErrorTextTable(errorList_);
    ResetAbortForTests();
    std::lock_guard<std::mutex> lk(backend_->mutex);
    backend_->messageBoxes.clear();
    backend_->errorDialogs.clear();
  }

  // A picture with every pixel different and a few transparent ones.
  static RgbaImage Pattern(int w, int h, bool withAlpha = true) {
    RgbaImage image(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        image.Set(x, y, static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 5 + 3), static_cast<uint8_t>(x ^ y),
                  withAlpha ? static_cast<uint8_t>((x + y) % 4 == 0 ? 0 : 64 * ((x + y) % 4) + 63) : 255);
    return image;
  }

  HeadlessEngine engine_;
  std::vector<uint8_t> errorList_;
  plat::HeadlessBackend* backend_ = nullptr;
  LayerRecord* layer_ = nullptr;
};

class PureDecoderTest : public DecoderTest {
 public:
  ShownPicture Shown() const override { return {image_.pixels.get(), image_.width, image_.height}; }
  // Runs the decoder of `type` on the bytes, then makes the reports it asks for as the decode thread does, so that
  // a case sees what the player would. The result is the decoder's.
  int Decode(uint32_t type, const std::vector<uint8_t>& bytes, const char* name = "cg\\pic") {
    LoadedFile f = FileOf(bytes);
    const uint32_t reportsBefore = g_ReportCount.load();
    const size_t boxesBefore = Boxes().size();
    image_ = ImageDecoderFor(type)(std::span<const uint8_t>(f.data.get(), f.size));
    EXPECT_EQ(g_ReportCount.load(), reportsBefore) << "the decoder reported by itself";
    EXPECT_EQ(Boxes().size(), boxesBefore) << "the decoder showed a message box by itself";
    EXPECT_EQ(image_.result == 0, image_.pixels != nullptr) << "a picture exactly when the decode succeeded";
    if (image_.result == 0) {
      EXPECT_TRUE(image_.reports.empty());
    }
    MakeDecodeReports(image_.reports, name);
    return image_.result;
  }

  DecodedImage image_;
};
