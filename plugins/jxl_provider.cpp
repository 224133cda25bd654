// VAROD.DLL, the JPEG XL module, served by libjxl. VAROD_PRELOAD reads a file's size and keeps the file for the
// VAROD_LOAD that follows on the same thread, which writes the first frame as B, G, R, A rows into the caller's
// block. Each calling thread has its own state, so several threads (the strip workers of a qdg picture) may
// decode at once.
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "plugins/providers.h"
#include "plugins/reset_for_tests.h"

namespace {

// Results of the entries: 0 success, negative failure.
constexpr int kOk = 0;
constexpr int kNoData = -1;
constexpr int kNotJxl = -2;
constexpr int kDecodeFailed = -3;
constexpr int kNoPreload = -4;
constexpr int kBadTarget = -5;
constexpr int kNoEncoder = -6;

struct PreloadedFile {
  std::vector<uint8_t> data;
  bool ready = false;
};
thread_local PreloadedFile t_preloaded;
const StartValues kStart(PluginsStartValues(), t_preloaded);  // the main thread's, where tests run

struct DecoderHandle {
  JxlDecoder* dec = JxlDecoderCreate(nullptr);
  void* runner = nullptr;
  ~DecoderHandle() {
    if (dec) JxlDecoderDestroy(dec);
    if (runner) JxlThreadParallelRunnerDestroy(runner);
  }
};

// The caller's block: `height` rows of `pitch` bytes. Pixels outside it are dropped, so a file whose size differs
// from what the caller allocated cannot write past the block.
struct Target {
  uint8_t* pixels;
  size_t height;
  size_t pitch;
};

void WriteRow(void* opaque, size_t x, size_t y, size_t count, const void* rgba) {
  const Target* t = static_cast<const Target*>(opaque);
  const size_t columns = t->pitch / 4;
  if (y >= t->height || x >= columns) return;
  if (count > columns - x) count = columns - x;
  const uint8_t* in = static_cast<const uint8_t*>(rgba);
  uint8_t* out = t->pixels + y * t->pitch + x * 4;
  for (size_t i = 0; i < count; ++i, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = in[3];
  }
}

int VarodVersion() { return static_cast<int>(JxlDecoderVersion()); }

int VarodPreload(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height, int32_t* third) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (third) *third = 0;
  t_preloaded.data.clear();
  t_preloaded.ready = false;
  if (!data || size == 0) return kNoData;
  const JxlSignature sig = JxlSignatureCheck(data, size);
  if (sig != JXL_SIG_CODESTREAM && sig != JXL_SIG_CONTAINER) return kNotJxl;
  DecoderHandle h;
  if (!h.dec || JxlDecoderSubscribeEvents(h.dec, JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(h.dec, data, size) != JXL_DEC_SUCCESS)
    return kDecodeFailed;
  JxlDecoderCloseInput(h.dec);
  JxlBasicInfo info;
  if (JxlDecoderProcessInput(h.dec) != JXL_DEC_BASIC_INFO || JxlDecoderGetBasicInfo(h.dec, &info) != JXL_DEC_SUCCESS)
    return kDecodeFailed;
  // The picture is delivered turned as its orientation says: orientations 5 to 8 exchange the sides.
  const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
  const uint32_t w = turned ? info.ysize : info.xsize, h2 = turned ? info.xsize : info.ysize;
  if (w == 0 || h2 == 0 || w > INT32_MAX || h2 > INT32_MAX) return kDecodeFailed;
  t_preloaded.data.assign(data, data + size);
  t_preloaded.ready = true;
  if (width) *width = static_cast<int32_t>(w);
  if (height) *height = static_cast<int32_t>(h2);
  if (third) *third = info.alpha_bits ? 1 : 0;
  return kOk;
}

int VarodLoad(uint8_t* pixels, int32_t height, int32_t pitch) {
  if (!t_preloaded.ready) return kNoPreload;
  // The file is released whatever happens below.
  std::vector<uint8_t> data = std::move(t_preloaded.data);
  t_preloaded.data.clear();
  t_preloaded.ready = false;
  if (!pixels || height <= 0 || pitch < 4) return kBadTarget;
  DecoderHandle h;
  if (!h.dec) return kDecodeFailed;
  h.runner = JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
  if (h.runner && JxlDecoderSetParallelRunner(h.dec, JxlThreadParallelRunner, h.runner) != JXL_DEC_SUCCESS)
    return kDecodeFailed;
  if (JxlDecoderSubscribeEvents(h.dec, JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(h.dec, data.data(), data.size()) != JXL_DEC_SUCCESS)
    return kDecodeFailed;
  JxlDecoderCloseInput(h.dec);
  Target target{pixels, static_cast<size_t>(height), static_cast<size_t>(pitch)};
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (;;) {
    switch (JxlDecoderProcessInput(h.dec)) {
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
        if (JxlDecoderSetImageOutCallback(h.dec, &format, WriteRow, &target) != JXL_DEC_SUCCESS) return kDecodeFailed;
        break;
      case JXL_DEC_FULL_IMAGE:  // the first frame is the picture
        return kOk;
      default:  // an error, or a file that ends before its first frame
        return kDecodeFailed;
    }
  }
}

// The module has no encoder here.
int VarodSave() { return kNoEncoder; }

int VarodEnd() {
  t_preloaded.data.clear();
  t_preloaded.data.shrink_to_fit();
  t_preloaded.ready = false;
  return kOk;
}

template <typename Fn>
PluginProc Proc(Fn fn) {
  return reinterpret_cast<PluginProc>(fn);
}

const ProviderExport kVarodExports[] = {
    {1, "VAROD_DLLVER", Proc(&VarodVersion)}, {2, "VAROD_PRELOAD", Proc(&VarodPreload)},
    {3, "VAROD_LOAD", Proc(&VarodLoad)},      {4, "VAROD_SAVE", Proc(&VarodSave)},
    {5, "VAROD_END", Proc(&VarodEnd)},
};

}  // namespace

const ProviderModule kVarodProvider{"VAROD.DLL", kVarodExports, sizeof kVarodExports / sizeof kVarodExports[0]};
