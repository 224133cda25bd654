// The GPU device that the GPU drawing path uses: a back buffer of a fixed size, textures, render targets, quads
// drawn with a blend state set or a pass of the effect, and read-back of a target in B, G, R, A bytes.
//
// Every call goes through the non-virtual entries of GpuDevice, which count it (g_GpuCounters) and apply the
// injected faults (g_GpuFaults) before the backend's own code runs, so the recording device and the OpenGL one
// fail alike. Both tables outlive any one device: a reset makes a new device and keeps counting.
#pragma once

#include <cstdint>
#include <memory>

// A texture or render target of a device; only the device that made it may use or release it.
struct GpuTexture {
  int32_t width = 0, height = 0;
  int32_t bits = 32;  // 32 or 16 (4 bits a channel)
  bool renderTarget = false;
  virtual ~GpuTexture() = default;
};

namespace plat {

// The vertex the device reads: pre-transformed position, a colour (A in the top byte), eight texture coordinates.
struct QuadVertex {
  float x = 0, y = 0, z = 0, rhw = 1;
  uint32_t colour = 0;
  float uv[8][2] = {};
};
static_assert(sizeof(QuadVertex) == 84);

enum class GpuStatus : uint8_t { kReady = 0, kLost = 1, kNeedsReset = 2 };

// The blend state sets: one for each blend mode that has one. A mode without a set keeps the last set made.
enum class GpuStateSet : uint8_t {
  kNormal = 0,
  kAdd,
  kSubtract,
  kMultiply,
  kScreen,
  kLighten,
  kDarken,
  kExclusion,
};
constexpr int kGpuStateSetCount = 8;

// The effect's passes: the cross-fade of two layers (pass 0) and the mask (pass 1).
enum class GpuPass : int8_t { kNone = -1, kCrossFade = 0, kMask = 1 };

struct GpuQuad {
  QuadVertex v[4];  // bottom-left, bottom-right, top-left, top-right
  GpuTexture* tex0 = nullptr;
  GpuTexture* tex1 = nullptr;  // the pass's second tile, or the state set's second stage
  GpuPass pass = GpuPass::kNone;
  float alphaVal = 1, fadeVal = 0;
  const int32_t* ramp = nullptr;  // the mask pass: weight (0..256) of each mask value
};

// A 4 x 4 transform in the row-vector convention: a point (x, y, z, 1) becomes the row vector times m, so row 3
// holds the translation and a chain applies left to right (world, then view, then projection).
struct GpuMatrix {
  float m[4][4] = {};
};
GpuMatrix IdentityMatrix();

// The transforms that flat drawing puts its points through.
enum class GpuTransform : uint8_t { kWorld = 0, kView = 1, kProjection = 2 };
constexpr int kGpuTransformCount = 3;

struct GpuCaps {
  int32_t maxTextureWidth = 0, maxTextureHeight = 0;
  int32_t shaderLevel = 0;  // 10 x the pixel shader version the device runs
};

// The steps a fault can be injected into.
enum class GpuStep : uint8_t {
  kNone = 0,
  kCreate,  // the device and its back buffer
  kReadBackSurface,
  kWorkTextureB,
  kWorkTextureA,
  kWhiteTexture,
  kBlackTexture,
  kVertexLayout,
  kEffect,
  kTexture,  // a layer's tile (after failAfter good ones)
  kDraw,
  kReadBack,
};

struct GpuFaults {
  GpuStep failStep = GpuStep::kNone;
  int32_t failAfter = 0;  // kTexture: tiles made before the failures begin
  GpuStatus status = GpuStatus::kReady;
  int32_t statusAnswers = -1;  // how many times status is answered before kReady (-1: for ever)
  int32_t maxTextureSize = 0;  // a smaller texture cap when positive
  int32_t shaderLevel = -1;    // the shader level reported when not negative
};

struct GpuCounters {
  int64_t calls = 0;  // every device call
  int64_t devicesMade = 0;
  int64_t texturesMade = 0, texturesAlive = 0;
  int64_t uploadedBytes = 0;
  int64_t quads = 0, stateSets = 0, passQuads = 0, clears = 0, readBacks = 0;
  GpuStateSet lastStateSet = GpuStateSet::kNormal;
  int64_t transformSets = 0, flatDraws = 0, flatPoints = 0;
  GpuMatrix transforms[kGpuTransformCount];  // the last of each kind set
  uint32_t lastClearColour = 0;
  uint32_t lastFlatColour = 0;
};

extern GpuFaults g_GpuFaults;
extern GpuCounters g_GpuCounters;

class GpuDevice {
 public:
  virtual ~GpuDevice() = default;
  virtual const char* Name() const = 0;

  // The device with its back buffer of width x height, transparent black; 0 or -1.
  int Make(int32_t width, int32_t height);
  GpuCaps Caps();
  GpuStatus Status();
  // A texture, transparent black; null on failure. `step` names it for the fault table.
  GpuTexture* CreateTexture(int32_t width, int32_t height, int32_t bits, bool renderTarget,
                            GpuStep step = GpuStep::kTexture);
  // The whole texture from B, G, R, A rows of `pitch` bytes; 16-bit textures keep each channel's upper 4 bits,
  // error-diffused when `dither`. 0 or -1.
  int Upload(GpuTexture* texture, const uint8_t* bgra, int32_t pitch, bool dither);
  int MakeVertexLayout();
  int MakeEffect();
  // Null is the back buffer.
  int SetRenderTarget(GpuTexture* target);
  // The whole target to one colour (A in the top byte); transparent black unless given.
  int Clear(uint32_t colour = 0);
  // Linear (true) or nearest sampling for both texture stages.
  int SetLinearFilter(bool linear);
  // `textureFactor` is the state set's constant colour (A in the top byte).
  int SetStateSet(GpuStateSet set, uint32_t textureFactor);
  int DrawQuad(const GpuQuad& quad);
  // One of the transforms of flat drawing (each is the identity on a new device).
  int SetTransform(GpuTransform which, const GpuMatrix& m);
  // Triangles of `count` points (x, y, z each, three points a triangle) in one colour (A in the top byte), put
  // through world, view and projection as a D3D-style device would (clip depth 0..w, y up, pixel centres on whole
  // coordinates) and blended over the target by their alpha. 0 or -1.
  int DrawFlat(const float* xyz, int32_t count, uint32_t colour);
  // The target's top-left width x height pixels as B, G, R, A rows of width * 4 bytes; 0 or -1.
  int ReadBack(GpuTexture* source, uint8_t* dst, int32_t width, int32_t height);
  void ReleaseTexture(GpuTexture* texture);
  // Lets go of the calling thread, so that another thread may use the device next.
  void Detach();

  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }

 protected:
  virtual int DoMake(int32_t width, int32_t height) = 0;
  virtual GpuCaps DoCaps() = 0;
  virtual GpuStatus DoStatus() { return GpuStatus::kReady; }
  virtual GpuTexture* DoCreateTexture(int32_t width, int32_t height, int32_t bits, bool renderTarget) = 0;
  virtual int DoUpload(GpuTexture* texture, const uint8_t* bgra, int32_t pitch, bool dither) = 0;
  virtual int DoMakeVertexLayout() { return 0; }
  virtual int DoMakeEffect() { return 0; }
  virtual int DoSetRenderTarget(GpuTexture* target) = 0;
  virtual int DoClear(uint32_t colour) = 0;
  virtual int DoSetLinearFilter(bool linear) = 0;
  virtual int DoSetStateSet(GpuStateSet set, uint32_t textureFactor) = 0;
  virtual int DoDrawQuad(const GpuQuad& quad) = 0;
  virtual int DoDrawFlat(const float* xyz, int32_t count, uint32_t colour) = 0;
  virtual int DoReadBack(GpuTexture* source, uint8_t* dst, int32_t width, int32_t height) = 0;
  virtual void DoReleaseTexture(GpuTexture* texture) = 0;
  virtual void DoDetach() {}

  int32_t mWidth = 0, mHeight = 0;
  GpuMatrix mTransforms[kGpuTransformCount] = {IdentityMatrix(), IdentityMatrix(), IdentityMatrix()};
};

// The device that draws nothing: it keeps its textures' sizes and answers every call with success.
std::unique_ptr<GpuDevice> MakeRecordingGpuDevice();

// Where devices come from: the installed factory (tests), else the backend's. Null when there is none.
using GpuDeviceFactory = std::unique_ptr<GpuDevice> (*)();
void SetGpuDeviceFactory(GpuDeviceFactory factory);
std::unique_ptr<GpuDevice> OpenGpuDevice();

// The byte of a 16-bit texture's channel: the upper 4 bits, spread back over 0..255.
inline uint8_t Quantize4(int32_t v) {
  const int32_t q = (v < 0 ? 0 : (v > 255 ? 255 : v)) >> 4;
  return static_cast<uint8_t>(q * 17);
}
// A B, G, R, A picture as a 16-bit texture holds it, in place; error diffusion (Floyd-Steinberg) when `dither`.
void QuantizeTo16Bits(uint8_t* bgra, int32_t width, int32_t height, int32_t pitch, bool dither);

}  // namespace plat
