/*
 * Puts every GpuDevice call through one non-virtual entry that counts it in g_GpuCounters, checks
 * the fault table g_GpuFaults and its arguments, and only then calls the backend's Do* method.
 * Some counters are bumped before a call is refused, so they count attempts and not successes.
 * Both tables are globals shared by all devices. The file also has a recording device that does
 * nothing, the choice of factory or backend when a device is opened, and the 4-bit quantizer that
 * 16-bit uploads go through.
 */
#include "platform/gpu_device.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/backend.h"
#include "platform/reset_for_tests.h"

namespace plat {

GpuFaults g_GpuFaults;
GpuCounters g_GpuCounters;
const StartValues kStart(PlatformStartValues(), g_GpuFaults, g_GpuCounters);

GpuMatrix IdentityMatrix() {
  GpuMatrix m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

namespace {
GpuDeviceFactory g_factory = nullptr;
const StartValues kFactoryStart(PlatformStartValues(), g_factory);

// kNone never matches, so the default table injects no fault.
bool Fails(GpuStep step) { return g_GpuFaults.failStep == step && step != GpuStep::kNone; }
}  // namespace

int GpuDevice::Make(int32_t width, int32_t height) {
  ++g_GpuCounters.calls;
  // On any failure mWidth and mHeight keep their old values, and devicesMade counts only devices
  // that were made.
  if (Fails(GpuStep::kCreate) || width < 1 || height < 1) return -1;
  if (DoMake(width, height) != 0) return -1;
  mWidth = width;
  mHeight = height;
  ++g_GpuCounters.devicesMade;
  return 0;
}

GpuCaps GpuDevice::Caps() {
  ++g_GpuCounters.calls;
  GpuCaps caps = DoCaps();
  // A positive cap can only lower what the device reports, never raise it; a cap of 0 leaves the
  // device's limits.
  const int32_t cap = g_GpuFaults.maxTextureSize;
  if (cap > 0) {
    if (caps.maxTextureWidth > cap) caps.maxTextureWidth = cap;
    if (caps.maxTextureHeight > cap) caps.maxTextureHeight = cap;
  }
  if (g_GpuFaults.shaderLevel >= 0) caps.shaderLevel = g_GpuFaults.shaderLevel;
  return caps;
}

GpuStatus GpuDevice::Status() {
  ++g_GpuCounters.calls;
  // statusAnswers -1 gives the injected status for ever, a positive count gives it that many
  // times, and 0 hands over to DoStatus. Example: kLost with 2 answers kLost twice, then the
  // device's own status.
  if (g_GpuFaults.status != GpuStatus::kReady && g_GpuFaults.statusAnswers != 0) {
    if (g_GpuFaults.statusAnswers > 0) --g_GpuFaults.statusAnswers;
    return g_GpuFaults.status;
  }
  return DoStatus();
}

GpuTexture* GpuDevice::CreateTexture(int32_t width, int32_t height, int32_t bits, bool renderTarget, GpuStep step) {
  ++g_GpuCounters.calls;
  if (width < 1 || height < 1) return nullptr;
  if (Fails(step)) {
    // Only kTexture honours failAfter: with failAfter 2 the first two tiles get through and every
    // later one fails. Any other step fails at once. A good tile is used up even when
    // DoCreateTexture then returns null.
    if (step != GpuStep::kTexture || g_GpuFaults.failAfter <= 0) return nullptr;
    --g_GpuFaults.failAfter;
  }
  // Any depth other than 16 is made and recorded as 32.
  GpuTexture* t = DoCreateTexture(width, height, bits == 16 ? 16 : 32, renderTarget);
  if (!t) return nullptr;
  t->width = width;
  t->height = height;
  t->bits = bits == 16 ? 16 : 32;
  t->renderTarget = renderTarget;
  ++g_GpuCounters.texturesMade;
  ++g_GpuCounters.texturesAlive;
  return t;
}

int GpuDevice::Upload(GpuTexture* texture, const uint8_t* bgra, int32_t pitch, bool dither) {
  ++g_GpuCounters.calls;
  if (!texture || !bgra) return -1;
  // Counted from the texture's own size and depth, before the call can fail. Example: 64 x 32 at
  // 16 bits adds 4096.
  g_GpuCounters.uploadedBytes += int64_t{texture->width} * texture->height * (texture->bits / 8);
  if (texture->bits != 16) return DoUpload(texture, bgra, pitch, dither);
  // A 16-bit texture holds 4 bits a channel: the device is handed the picture as it will look.
  const int32_t rowBytes = texture->width * 4;
  std::vector<uint8_t> copy(static_cast<size_t>(rowBytes) * texture->height);
  for (int32_t y = 0; y < texture->height; ++y)
    std::memcpy(copy.data() + static_cast<size_t>(y) * rowBytes, bgra + static_cast<size_t>(y) * pitch, rowBytes);
  QuantizeTo16Bits(copy.data(), texture->width, texture->height, rowBytes, dither);
  return DoUpload(texture, copy.data(), rowBytes, dither);
}

int GpuDevice::MakeVertexLayout() {
  ++g_GpuCounters.calls;
  return Fails(GpuStep::kVertexLayout) ? -1 : DoMakeVertexLayout();
}

int GpuDevice::MakeEffect() {
  ++g_GpuCounters.calls;
  return Fails(GpuStep::kEffect) ? -1 : DoMakeEffect();
}

int GpuDevice::SetRenderTarget(GpuTexture* target) {
  ++g_GpuCounters.calls;
  return DoSetRenderTarget(target);
}

int GpuDevice::Clear(uint32_t colour) {
  ++g_GpuCounters.calls;
  ++g_GpuCounters.clears;
  g_GpuCounters.lastClearColour = colour;
  return DoClear(colour);
}

int GpuDevice::SetLinearFilter(bool linear) {
  ++g_GpuCounters.calls;
  return DoSetLinearFilter(linear);
}

int GpuDevice::SetStateSet(GpuStateSet set, uint32_t textureFactor) {
  ++g_GpuCounters.calls;
  ++g_GpuCounters.stateSets;
  g_GpuCounters.lastStateSet = set;
  return DoSetStateSet(set, textureFactor);
}

int GpuDevice::DrawQuad(const GpuQuad& quad) {
  ++g_GpuCounters.calls;
  ++g_GpuCounters.quads;
  // quads and passQuads also count draws that are then refused.
  if (quad.pass != GpuPass::kNone) ++g_GpuCounters.passQuads;
  if (Fails(GpuStep::kDraw) || !quad.tex0) return -1;
  return DoDrawQuad(quad);
}

int GpuDevice::SetTransform(GpuTransform which, const GpuMatrix& m) {
  ++g_GpuCounters.calls;
  const int k = static_cast<int>(which);
  // The cast enum is range-checked, so a bad value cannot index past transforms.
  if (k < 0 || k >= kGpuTransformCount) return -1;
  ++g_GpuCounters.transformSets;
  g_GpuCounters.transforms[k] = m;
  mTransforms[k] = m;
  return 0;
}

int GpuDevice::DrawFlat(const float* xyz, int32_t count, uint32_t colour) {
  ++g_GpuCounters.calls;
  ++g_GpuCounters.flatDraws;
  // Points are counted before the checks; a negative count adds nothing.
  g_GpuCounters.flatPoints += count > 0 ? count : 0;
  g_GpuCounters.lastFlatColour = colour;
  // count must be a positive multiple of 3: whole triangles only.
  if (Fails(GpuStep::kDraw) || !xyz || count < 3 || count % 3 != 0) return -1;
  return DoDrawFlat(xyz, count, colour);
}

int GpuDevice::ReadBack(GpuTexture* source, uint8_t* dst, int32_t width, int32_t height) {
  ++g_GpuCounters.calls;
  ++g_GpuCounters.readBacks;
  if (Fails(GpuStep::kReadBack) || !dst || width < 1 || height < 1) return -1;
  // A null source means the back buffer, measured by the size Make stored.
  const int32_t w = source ? source->width : mWidth, h = source ? source->height : mHeight;
  if (width > w || height > h) return -1;
  return DoReadBack(source, dst, width, height);
}

void GpuDevice::ReleaseTexture(GpuTexture* texture) {
  // A null texture is neither counted nor passed on.
  if (!texture) return;
  ++g_GpuCounters.calls;
  --g_GpuCounters.texturesAlive;
  DoReleaseTexture(texture);
}

void GpuDevice::Detach() { DoDetach(); }

namespace {

class RecordingDevice final : public GpuDevice {
 public:
  const char* Name() const override { return "recording"; }

 protected:
  int DoMake(int32_t, int32_t) override { return 0; }
  GpuCaps DoCaps() override { return GpuCaps{8192, 8192, 30}; }
  // Each texture is a plain GpuTexture that DoReleaseTexture deletes; the caller must release it
  // through this device.
  GpuTexture* DoCreateTexture(int32_t, int32_t, int32_t, bool) override { return new GpuTexture; }
  int DoUpload(GpuTexture*, const uint8_t*, int32_t, bool) override { return 0; }
  int DoSetRenderTarget(GpuTexture*) override { return 0; }
  int DoClear(uint32_t) override { return 0; }
  int DoSetLinearFilter(bool) override { return 0; }
  int DoSetStateSet(GpuStateSet, uint32_t) override { return 0; }
  int DoDrawQuad(const GpuQuad&) override { return 0; }
  int DoDrawFlat(const float*, int32_t, uint32_t) override { return 0; }
  int DoReadBack(GpuTexture*, uint8_t*, int32_t, int32_t) override { return 0; }
  void DoReleaseTexture(GpuTexture* texture) override { delete texture; }
};

}  // namespace

std::unique_ptr<GpuDevice> MakeRecordingGpuDevice() { return std::make_unique<RecordingDevice>(); }

void SetGpuDeviceFactory(GpuDeviceFactory factory) { g_factory = factory; }

std::unique_ptr<GpuDevice> OpenGpuDevice() {
  // An installed factory always wins over the backend.
  if (g_factory) return g_factory();
  return GetBackend().OpenGpuDevice();
}

// The base backend has no GPU, so OpenGpuDevice returns null unless the backend overrides this.
std::unique_ptr<GpuDevice> Backend::OpenGpuDevice() { return nullptr; }

void QuantizeTo16Bits(uint8_t* bgra, int32_t width, int32_t height, int32_t pitch, bool dither) {
  if (!dither) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = bgra + static_cast<size_t>(y) * pitch;
      // Example: 200 >> 4 = 12, and 12 * 17 = 204, so 0 stays 0 and 255 stays 255.
      for (int32_t i = 0; i < width * 4; ++i) row[i] = Quantize4(row[i]);
    }
    return;
  }
  // Errors in 1/16 units, this row and the next, with one spare column at each side.
  std::vector<int32_t> cur(static_cast<size_t>(width + 2) * 4), next(cur.size());
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bgra + static_cast<size_t>(y) * pitch;
    std::fill(next.begin(), next.end(), 0);
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const size_t e = static_cast<size_t>(x + 1) * 4 + c;
        const int32_t want = row[x * 4 + c] + cur[e] / 16;
        const uint8_t got = Quantize4(want);
        // The error is taken from the clamped value, so an overshoot past 0 or 255 is not carried
        // on. Example: want 200, got 204, err -4; the right pixel gets -28 sixteenths and then
        // loses 1 after truncation.
        const int32_t err = (want < 0 ? 0 : (want > 255 ? 255 : want)) - got;
        row[x * 4 + c] = got;
        // The Floyd-Steinberg weights 7, 3, 5 and 1 sixteenths go right, below left, below and
        // below right.
        cur[e + 4] += err * 7;
        next[e - 4] += err * 3;
        next[e] += err * 5;
        next[e + 4] += err;
      }
    }
    // The next row's errors become current. The old row is reused as next and cleared at the start
    // of the next row.
    cur.swap(next);
  }
}

}  // namespace plat
