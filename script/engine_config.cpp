/*
 * Parses the compiled engine configuration into the window, extension-order, mode and title
 * globals. LoadEngineConfig loads the file and passes its bytes to ParseEngineConfig.
 * ParseEngineConfig reads every fixed field through a bounds-checked reader and checks the screen
 * size, title length and threaded mode before it writes any global, so a refused file leaves all
 * earlier values as they were. The screen texture sides are derived last, from the final width and
 * height.
 */
#include "script/engine_config.h"

#include "base/byte_reader.h"
#include "core/entries.h"
#include "core/errors.h"
#include "core/runtime_state.h"
#include "core/view_state.h"
#include "core/window_record.h"
#include "core/window_state.h"
#include "files/file_access.h"
#include "files/file_lookup.h"
#include "script/compiled_format.h"
#include "script/reset_for_tests.h"
#include "script/script_errors.h"

uint8_t g_ThreadedFrameMode = 0;
std::string g_WindowTitle = " ";
uint8_t g_SoundMode = 0;
int32_t g_ScreenTextureWidth = 0, g_ScreenTextureHeight = 0;
const StartValues kStart(ScriptStartValues(), g_ThreadedFrameMode, g_WindowTitle, g_SoundMode, g_ScreenTextureWidth,
                         g_ScreenTextureHeight);

namespace {

const char kConfigName[] = "qvbin\\qvcfg.qbn";

// Rounds a screen side up to the next listed power of two: 800 gives 1024, 256 stays 256, and
// anything above 2048 (say 2049) gives 4096.
int32_t TextureSide(int32_t side) {
  for (int32_t t : {256, 512, 1024, 2048})
    if (t >= side) return t;
  return 4096;
}

}  // namespace

int ParseEngineConfig(std::span<const uint8_t> file) {
  namespace cfg = qbn::cfg;
  ByteReader r(file);
  uint32_t width, height, show, threaded, debug, sound, resizable, optA, optB, always, notFirst;
  uint16_t titleLength;
  // The && chain stops at the first field the reader cannot supply, so a file shorter than the
  // title length field fails here, before any value is checked.
  bool ok = r.U32At(cfg::kWidth, width) && r.U32At(cfg::kHeight, height) && r.U32At(cfg::kShowAtStart, show) &&
            r.U32At(cfg::kThreadedMode, threaded) && r.U32At(cfg::kDebugMode, debug) &&
            r.U32At(cfg::kSoundMode, sound) && r.U32At(cfg::kResizable, resizable) && r.U32At(cfg::kOptionA, optA) &&
            r.U32At(cfg::kOptionB, optB) && r.U32At(cfg::kAlwaysSearchPacks, always) &&
            r.U32At(cfg::kPacksNotFirst, notFirst) && r.Seek(cfg::kTitleLength) && r.U16(titleLength);
  if (!ok) {
    ReportErrorF(kErrCorruptFile, true, kConfigName);
    return -1;
  }
  int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  // A 0 x 0 size means the desktop size; any other size must lie in 128..8192 wide and 16..8192
  // high, so 100 x 600 is refused while 0 x 600 goes to the range check and fails too.
  if (w == 0 && h == 0) {
    w = g_DesktopWidth;
    h = g_DesktopHeight;
  } else if (w < 128 || w > 8192 || h < 16 || h > 8192) {
    ReportError(kErrBadConfiguration, true);
    return -1;
  }
  if (titleLength > cfg::kTitleMax) {
    ReportError(kErrTitleTooLong, true);
    return -1;
  }
  if (threaded > 1) {
    ReportError(kErrBadConfiguration, true);
    return -1;
  }
  const uint8_t* title;
  // The title bytes must really follow the length field; a length of 0 always succeeds here.
  if (!r.View(titleLength, title)) {
    ReportErrorF(kErrCorruptFile, true, kConfigName);
    return -1;
  }
  // Window 0 may not exist yet; the size then only feeds the texture sides below.
  if (g_Windows[0]) {
    g_Windows[0]->mWidth = w;
    g_Windows[0]->mHeight = h;
    g_Windows[0]->mShowAtStart = static_cast<uint8_t>(show);
  }
  // These offsets lie below the title length field already read, so the direct indexing stays
  // inside the file.
  for (int i = 0; i < 16; ++i) g_ImageExtensionOrder[i] = file[cfg::kImageOrder + i];
  for (int i = 0; i < 8; ++i) g_SoundExtensionOrder[i] = file[cfg::kSoundOrder + i];
  g_ThreadedFrameMode = static_cast<uint8_t>(threaded);
  g_DebugMode = static_cast<uint8_t>(debug);
  g_SoundMode = static_cast<uint8_t>(sound);
  g_WindowResizable = static_cast<uint8_t>(resizable);
  g_WindowFrameOption = static_cast<uint8_t>(optA);
  g_BlockScreenSaver = static_cast<uint8_t>(optB);
  g_AlwaysSearchPacks = static_cast<uint8_t>(always);
  g_PacksNotFirst = static_cast<uint8_t>(notFirst);
  // An empty title becomes a single blank, the same value the global starts with.
  g_WindowTitle = titleLength ? std::string(reinterpret_cast<const char*>(title), titleLength) : std::string(" ");
  // A side set earlier (non-zero) wins over the derived one; for a 1280 x 720 screen the derived
  // sides are 2048 and 1024.
  if (g_ScreenTextureWidth == 0) g_ScreenTextureWidth = TextureSide(w);
  if (g_ScreenTextureHeight == 0) g_ScreenTextureHeight = TextureSide(h);
  return 0;
}

int LoadEngineConfig() {
  LoadedFile f;
  if (LoadFile(f, kConfigName, 1, 1) != 0) return -1;
  return ParseEngineConfig(std::span<const uint8_t>(f.data.get(), f.size));
}
