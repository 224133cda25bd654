// The whole road on the built sample game, headless: pack, compiled scripts, scheduler, CG command, file I/O and
// decode threads, compositor and presentation. The engine runs as qvrun runs it (start-up, then input sampling,
// frame tick and message draining each turn of the loop), with a scripted click, and the test reads the pixels
// that reached the window and what the sound thread was asked to play.
//
// Every pixel of the window is compared exactly with the screen made from the game's own picture files: each
// decoded by the engine's decoder, placed where the script puts it and drawn with the plain kernels of the set the
// engine installed. A few pixels are also compared with the colours make_images.cpp draws: exactly for the
// lossless pictures, with a tolerance for the JPEG background.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include "app/entry.h"
#include "app/input_sampling.h"
#include "app/main_loop.h"
#include "app/settings.h"
#include "app/startup.h"
#include "base/pixel_alloc.h"
#include "core/errors.h"
#include "core/runtime_state.h"
#include "core/view_state.h"
#include "core/window_frames.h"
#include "core/window_record.h"
#include "files/file_types.h"
#include "files/loaded_file.h"
#include "graphics/codecs/decoded_image.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "pixels/pixel_kernels.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "plugins/sound_record.h"
#include "sound/sound_state.h"
#include "tests/graphics/fake_fonts.h"
#include "tests/support/headless_engine.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kW = 640, kH = 480;

// The message the scene draws into the window's picture, line by line, where (in the picture) and how: each
// character of the font the test installs (the Japanese face, which the game's font slot gets) is one block of ink,
// pixels [1, 7) x [2, 18) of its cell, and moves the pen by 10; the space has no glyph and moves it by 4. The text
// is white, drawn opaque.
struct MessageLine {
  const char* utf8;
  int x, y;
};
constexpr MessageLine kMessage[] = {{"ようこそ。クリックで彼女が動きます。", 24, 24}, {"Click to move her.", 24, 70}};
const std::string kGothic = "IPA \x50\x83\x53\x83\x56\x83\x62\x83\x4E";

// The code points of a UTF-8 text.
std::vector<uint32_t> CodePoints(const char* utf8) {
  std::vector<uint32_t> out;
  for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    const int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
    uint32_t c = extra ? *p & (0x3F >> extra) : *p;
    ++p;
    for (int i = 0; i < extra && *p; ++i, ++p) c = c << 6 | (*p & 0x3F);
    out.push_back(c);
  }
  return out;
}

void DrawMessage(LayerRecord& window) {
  for (const MessageLine& line : kMessage) {
    int x = line.x;
    for (const uint32_t c : CodePoints(line.utf8)) {
      if (c == ' ') {
        x += 4;
        continue;
      }
      for (int y = line.y + 2; y < line.y + 18; ++y)
        for (int i = x + 1; i < x + 7; ++i) {
          uint8_t* p = window.mPixels + (static_cast<size_t>(y) * window.mWidth + i) * 4;
          p[0] = p[1] = p[2] = p[3] = 255;
        }
      x += 10;
    }
  }
}

// What the scene's sound `path` is doing, read as the sound commands read it.
struct SoundState {
  bool exists = false;
  int state = 0;
  int32_t loopLimit = 0, fadeMs = 0;
};
SoundState Sound(const char* path) {
  ScopedLock lock(g_MainLock);
  SoundState s;
  std::string resolved;
  if (ResolveObjectPath(resolved, path, g_CurrentObjectPaths[kKindSound], false) != 0) return s;
  const ObjectNode* node = SoundRoot() ? FindObjectNode(SoundRoot(), resolved, 0) : nullptr;
  if (const SoundRecord* r = node ? SoundOf(node) : nullptr) s = {true, r->state, r->loopLimit, r->fadeMs};
  return s;
}

struct Rgb {
  int r, g, b;
};

// A picture of the sample game as the engine's decoder makes it from the file the game was built from.
class Decoded {
 public:
  explicit Decoded(const std::string& file) : record_(AllocLayerRecord()) {
    const std::string path = std::string(QV_TEST_BINARY_DIR) + "/samples/demo/stage/cg/" + file;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(bytes.empty()) << path;
    if (!record_ || bytes.empty()) return;
    ImageDecoderFn decode = ImageDecoderFor(GetFileTypeByExtension(file));
    EXPECT_NE(decode, nullptr) << file;
    if (!decode) return;
    DecodedImage image = decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(image.decoded()) << file;
    if (!image.decoded()) return;
    // As the decode thread delivers it: the picture, its flag, and fully transparent pixels in the transparent
    // colour.
    AttachDecodedPixels(*record_, image.pixels.release(), image.width, image.height);
    record_->mTransparent = image.transparent;
    FillTransparentPixels(*record_);
  }
  ~Decoded() { DestroyLayerRecord(record_); }
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  const LayerRecord& operator*() const { return *record_; }
  LayerRecord* record() { return record_; }

 private:
  LayerRecord* record_;
};

struct Placed {
  const Decoded* picture;
  int64_t x, y;
};

// The screen (0xRRGGBB per pixel) the layers make, drawn in order, each whole and clipped to the screen, onto a
// block laid out as the engine's scene (so that the kernels split the rows alike): an opaque picture is copied, one
// with transparency goes through the alpha-over kernel of the installed set, in its plain form.
std::vector<uint32_t> Compose(const std::vector<Placed>& layers) {
  const PixelKernelTable& kernels = ReferenceKernels(InstalledKernelSet());
  uint8_t* screen = AllocPixelBlock(kW, kH);
  std::memset(screen, 0, static_cast<size_t>(kW) * kH * 4);
  for (const Placed& p : layers) {
    const LayerRecord& l = **p.picture;
    if (!l.mPixels) continue;
    const int64_t x0 = std::max<int64_t>(p.x, 0), x1 = std::min<int64_t>(p.x + l.mWidth, kW);
    const int64_t y0 = std::max<int64_t>(p.y, 0), y1 = std::min<int64_t>(p.y + l.mHeight, kH);
    if (x1 <= x0) continue;
    const auto n = static_cast<int32_t>((x1 - x0) * 4);
    for (int64_t y = y0; y < y1; ++y) {
      uint8_t* d = screen + (y * kW + x0) * 4;
      const uint8_t* s = l.mPixels + ((y - p.y) * l.mWidth + (x0 - p.x)) * 4;
      if (l.mTransparent)
        kernels.alphaOver(d, s, n);
      else
        std::memcpy(d, s, static_cast<size_t>(n));
    }
  }
  std::vector<uint32_t> rgb(static_cast<size_t>(kW) * kH);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = uint32_t{screen[i * 4 + 2]} << 16 | uint32_t{screen[i * 4 + 1]} << 8 | screen[i * 4];
  FreePixelBlock(screen);
  return rgb;
}

class DemoGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const MessageLine& line : kMessage)
      for (const uint32_t c : CodePoints(line.utf8))
        if (c != ' ') fonts_.glyphs.push_back({kGothic, c, {{4, 8, 28, 72}}});
    std::string built = std::string(QV_TEST_BINARY_DIR) + "/samples/demo/game/";
    ASSERT_TRUE(std::filesystem::exists(built + "data.qpf")) << "the sample game is not built";
    for (const char* f : {"data.qpf", "qvcfg.dat"}) std::filesystem::copy_file(built + f, dir_.path() + f);
    backend_ = &engine_.backend();
    clock_.Install();
    ASSERT_TRUE(engine_.Locate(dir_.path(), {}, true));
    ASSERT_EQ(FindAttachedData(engine_.game()), 0);
    CopyCommandLine("qvrun", {});
    ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
    hwnd_ = g_Windows[0]->mWindow;
    ASSERT_NE(hwnd_, 0u);
  }
  void TearDown() override {
    RequestQuit();
    for (int i = 0; i < 10 && g_Running; ++i) DrainMessages();
    ShutDownEngine();
    DeleteLocks();
    ReleaseInstanceHandles();
    clock_.Uninstall();
  }

  // One turn of qvrun's main loop. The screen, built from the parts that changed, must show the whole frame.
  void Frame() {
    Turn();
    ExpectScreenShowsPublishedFrame();
  }
  void Turn() {
    SampleInput();
    if (RunFrameTick() == 1) RequestQuit();
    DrainMessages();
  }
  void ExpectScreenShowsPublishedFrame() {
    std::lock_guard<std::recursive_mutex> frameLock(FrameHandOverLock());
    WindowFrame f;
    if (!GetPublishedFrame(0, f)) return;
    std::lock_guard<std::mutex> lk(backend_->mutex);
    const std::vector<uint8_t>& surface = backend_->windows[hwnd_].surface;
    ASSERT_EQ(f.width, kW);
    ASSERT_EQ(f.height, kH);
    ASSERT_EQ(surface.size(), static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y) {
      const size_t row = static_cast<size_t>(y) * kW * 4;
      if (std::memcmp(surface.data() + row, f.pixels + row, static_cast<size_t>(kW) * 4) != 0) {
        ADD_FAILURE() << "the screen differs from the frame in row " << y << " after frame " << g_FrameCounter;
        return;
      }
    }
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  void Click() {
    backend_->keys[1] = 0x80;  // the left button, with the cursor inside the window
    Frame();
    backend_->keys[1] = 0;
    Frame();
  }
  Rgb Pixel(int x, int y) {
    uint32_t argb = 0;
    EXPECT_TRUE(backend_->ReadPixel(hwnd_, x, y, argb));
    return Rgb{int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)};
  }
  // Lossless pictures are compared exactly, the lossy JPEG background with a tolerance.
  void ExpectPixel(int x, int y, Rgb want) { ExpectNear(x, y, want, 0); }
  void ExpectNear(int x, int y, Rgb want, int tolerance) {
    Rgb got = Pixel(x, y);
    EXPECT_NEAR(got.r, want.r, tolerance) << "(" << x << ", " << y << ")";
    EXPECT_NEAR(got.g, want.g, tolerance) << "(" << x << ", " << y << ")";
    EXPECT_NEAR(got.b, want.b, tolerance) << "(" << x << ", " << y << ")";
  }

  // The window's pixels as 0xRRGGBB (nothing shows the window's alpha byte).
  std::vector<uint32_t> Window() {
    int w = 0, h = 0;
    EXPECT_TRUE(backend_->SurfaceSize(hwnd_, w, h));
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    std::vector<uint32_t> out(static_cast<size_t>(kW) * kH, 0xFF000000u);
    for (int y = 0; y < std::min(h, kH); ++y)
      for (int x = 0; x < std::min(w, kW); ++x) {
        uint32_t argb = 0;
        if (backend_->ReadPixel(hwnd_, x, y, argb)) out[static_cast<size_t>(y) * kW + x] = argb & 0xFFFFFF;
      }
    return out;
  }
  static ::testing::AssertionResult SameScreen(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
    size_t wrong = 0;
    std::ostringstream first;
    for (size_t i = 0; i < want.size(); ++i) {
      if (got[i] == want[i]) continue;
      if (++wrong <= 5)
        first << " (" << i % kW << ", " << i / kW << ") " << std::hex << got[i] << " not " << want[i] << std::dec;
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ, first:" << first.str();
  }

  FakeFonts fonts_{{{"F", 1, 1}, {kGothic, 0, 1}}};  // first: it outlasts the engine
  HeadlessEngine engine_;
  TempDir dir_;
  plat::HeadlessBackend* backend_ = nullptr;
  plat::FakeClock clock_{50000};
  plat::WindowHandle hwnd_ = 0;
};

TEST_F(DemoGameTest, TitleThenSceneThenAClickMovesTheCharacter) {
  const Decoded title("title.bmp"), prompt("prompt.qoi"), bg("bg.jpg"), charaA("chara_a.png"), charaB("chara_b.webp");
  Decoded window("window.qdg");
  ASSERT_FALSE(HasFailure());
  ASSERT_NE(window.record()->mPixels, nullptr);
  DrawMessage(*window.record());

  Frames(20);
  ASSERT_FALSE(AbortRequested()) << g_ErrorReportText;
  // The title (BMP) with the click prompt (QOI), shown for the first 30 frames.
  EXPECT_TRUE(SameScreen(Window(), Compose({{&title, 0, 0}, {&prompt, 310, 400}})));
  // The backdrop at y = 20 is Mix(40, 10, 20/479), Mix(20, 10, ...), Mix(90, 40, ...); the logo's first bar; the
  // prompt's top row (opaque white) and, below its point, the backdrop of row 419 through its transparent pixels.
  ExpectPixel(20, 20, Rgb{39, 20, 88});
  ExpectPixel(320, 175, Rgb{240, 200, 80});
  ExpectPixel(320, 255, Rgb{240, 200, 220});
  ExpectPixel(320, 400, Rgb{255, 255, 255});
  ExpectPixel(310, 419, Rgb{14, 11, 46});

  Click();
  Frames(80);
  ASSERT_FALSE(AbortRequested()) << g_ErrorReportText;
  // The red character has walked in to x = 100, the blue one to x = 420; the blue one breathes between y = 200
  // and y = 202.
  auto scene = [&](int64_t ax, int64_t by) {
    return Compose({{&bg, 0, 0}, {&charaA, ax, 200}, {&charaB, 420, by}, {&window, 20, 350}});
  };
  std::vector<uint32_t> got = Window();
  ::testing::AssertionResult up = SameScreen(got, scene(100, 200));
  if (!up) {
    EXPECT_TRUE(SameScreen(got, scene(100, 202))) << "at y = 200:" << up.message();
  }
  // The background (JPEG): sky at the left.
  ExpectNear(20, 100, Rgb{115, 162, 236}, 6);
  // The characters' opaque bodies (PNG and lossless WebP with alpha) and the red one's head.
  ExpectPixel(160, 300, Rgb{200, 40, 40});
  ExpectPixel(480, 300, Rgb{40, 60, 200});
  ExpectPixel(160, 240, Rgb{250, 220, 190});
  // The message window (QOI, B, G, R = 60, 20, 20 at alpha 160) over the red body, a two-pixel group of the kernel:
  // (s*161 + d*96) >> 8 in the MMX set, (s*161 >> 8) + (d*96 >> 8) in the SSE set, the same here.
  ExpectPixel(153, 380, Rgb{87, 27, 52});
  // Its opaque border, and the first Japanese character's ink.
  ExpectPixel(20, 350, Rgb{255, 255, 255});
  ExpectPixel(20 + 24 + 1, 350 + 24 + 2, Rgb{255, 255, 255});
  // The music plays on its own: it fades in over two seconds and loops for ever (no loop limit); no chime yet.
  const SoundState music = Sound("bgm");
  EXPECT_TRUE(music.exists);
  EXPECT_TRUE(music.state == kChannelFadingIn || music.state == kChannelPlaying) << music.state;
  EXPECT_EQ(music.fadeMs, 2000);
  EXPECT_EQ(music.loopLimit, 0);
  EXPECT_FALSE(Sound("se").exists);

  // A click sends the red character to x = 260, with a chime played once.
  Click();
  const SoundState chime = Sound("se");
  EXPECT_TRUE(chime.state == kChannelFadingIn || chime.state == kChannelPlaying) << chime.state;
  EXPECT_EQ(chime.loopLimit, 1);
  Frames(60);
  got = Window();
  up = SameScreen(got, scene(260, 200));
  if (!up) {
    EXPECT_TRUE(SameScreen(got, scene(260, 202))) << "at y = 200:" << up.message();
  }
  ExpectPixel(320, 300, Rgb{200, 40, 40});
  ExpectNear(160, 300, Rgb{165, 206, 249}, 6);  // the sky where it stood
  EXPECT_TRUE(backend_->errorDialogs.empty());
}

// The menu bar is there from the first screen on: its window entries work at the title, and an entry that only the
// scene acts on, chosen at the title, is not carried into the scene.
TEST_F(DemoGameTest, MenuEntriesChosenAtTheTitle) {
  const Decoded bg("bg.jpg"), charaA("chara_a.png"), charaB("chara_b.webp");
  Decoded window("window.qdg");
  ASSERT_FALSE(HasFailure());
  DrawMessage(*window.record());
  Frames(5);
  struct Step {
    uint64_t command;  // the item's id
    uint8_t fullScreen;
  } steps[] = {{1, 1}, {2, 0}, {3, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    plat::PostMessage(hwnd_, plat::WM_COMMAND, s.command);
    // In full screen the window is the desktop's size: the frame is not the screen.
    for (int i = 0; i < 3; ++i) Turn();
    ASSERT_FALSE(AbortRequested()) << g_ErrorReportText;
    EXPECT_EQ(g_FullScreen, s.fullScreen);
  }
  Click();
  Frames(80);
  // The red character walked in to x = 100, not across to x = 260.
  const std::vector<uint32_t> got = Window();
  ::testing::AssertionResult up =
      SameScreen(got, Compose({{&bg, 0, 0}, {&charaA, 100, 200}, {&charaB, 420, 200}, {&window, 20, 350}}));
  if (!up) {
    EXPECT_TRUE(SameScreen(got, Compose({{&bg, 0, 0}, {&charaA, 100, 200}, {&charaB, 420, 202}, {&window, 20, 350}})))
        << "at y = 200:" << up.message();
  }
}

}  // namespace
