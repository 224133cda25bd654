/*
 * Manages E-mote players held by layers. Up to 128 slots map each playing layer to a pending step,
 * one driver object is made per device, and every player call goes through g_EmoteEntries by
 * ordinal, skipped when the entry is null. AdvanceEmotePlayers takes the steps still pending and
 * queues the new elapsed time in each live slot. DrawEmoteLayer takes a slot's pending step just
 * before drawing, so each queued step is taken once, by whichever comes first. HandOverEmotePlayer
 * moves a player and its slot between layers.
 */
#include <cmath>
#include <cstring>

#include "core/debug_log.h"
#include "graphics/emote.h"
#include "graphics/emote_matrices.h"
#include "graphics/gpu_renderer.h"
#include "graphics/layer_record.h"
#include "graphics/reset_for_tests.h"

LayerRecord* g_EmotePlayers[kEmotePlayerSlots] = {};
float g_EmotePendingSteps[kEmotePlayerSlots] = {};
EmoteDriver* g_EmoteDriver = nullptr;
const StartValues kStart(GraphicsStartValues(), g_EmotePlayers, g_EmotePendingSteps, g_EmoteDriver);

namespace {

constexpr uint32_t kPlayerClearColour = 0x808080;
constexpr float kFramesPerMs = 0.06f;  // a step in milliseconds as 60-per-second frames
constexpr float kPi = 3.14159265358979f;

bool g_targetErrorTraced = false;  // "SetRenderTarget Error." is traced once a run
const StartValues kTracedStart(GraphicsStartValues(), g_targetErrorTraced);

// Looks up the entry of `ordinal` as the function type Fn.
template <typename Fn>
Fn Entry(uint16_t ordinal) {
  return g_EmoteEntries.As<Fn>(ordinal);
}

void CallPlayer(uint16_t ordinal, EmotePlayer* player) {
  if (auto fn = Entry<EmotePlayerFn>(ordinal); fn && player) fn(player);
}
void CallFloat(uint16_t ordinal, EmotePlayer* player, float value) {
  if (auto fn = Entry<EmoteFloatFn>(ordinal); fn && player) fn(player, value);
}
void CallFloat3(uint16_t ordinal, EmotePlayer* player, float a) {
  if (auto fn = Entry<EmoteFloat3Fn>(ordinal); fn && player) fn(player, a, 0, 0);
}

// Linear search over all 128 slots; -1 when the layer holds none.
int SlotOf(const LayerRecord& layer) {
  for (int i = 0; i < kEmotePlayerSlots; ++i)
    if (g_EmotePlayers[i] == &layer) return i;
  return -1;
}

}  // namespace

int InitEmoteDevice(plat::GpuDevice* device) {
  // ReleaseAllEmotePlayers also drops the driver object, so each call makes a new one for `device`
  // when entry 2 exists.
  ReleaseAllEmotePlayers();
  if (!g_EmoteDriver) {
    if (auto create = Entry<EmoteCreateDriverFn>(2)) {
      const EmoteDeviceParams params{device, 0, 0};
      g_EmoteDriver = create(&params);
      if (auto start = Entry<EmoteDriverIntFn>(110); start && g_EmoteDriver) start(g_EmoteDriver, 0);
    }
  }
  // 1 when entry 2 is missing or returned null.
  return g_EmoteDriver ? 0 : 1;
}

void UpdateEmoteView() {
  if (g_EmoteAvailable) SetEmoteTransforms(1, 1, 0.0f, 0.0f, 0.0f);
}

void SetEmoteTransforms(int32_t width, int32_t height, float cameraX, float cameraY, float angle) {
  if (!g_GpuDevice) return;
  // A height of 0 falls back to a 1 x 1 target, keeping the projection's width / height defined.
  if (height == 0) width = height = 1;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Degrees become radians with the sign flipped: 90 gives -pi/2.
  const plat::GpuMatrix world = emote::Multiply(plat::IdentityMatrix(), emote::RotationZ(angle * -6.2831855f / 360.0f));
  // The eye sits h/2 in front of the plane, looking one unit toward it. With w = depth, a 640 x
  // 480 target therefore shows 480 units tall and 640 wide at the plane.
  const emote::Vec3 eye{-0.5f - cameraX, 0.5f - cameraY, h * 0.5f};
  const emote::Vec3 at{-0.5f - cameraX, 0.5f - cameraY, h * 0.5f - 1.0f};
  // An up of (0, -1, 0) makes the view's y run along the world's -y.
  plat::GpuMatrix view = emote::LookAtLH(eye, at, emote::Vec3{0, -1, 0});
  // The players' x runs the other way round.
  view.m[0][0] = -view.m[0][0];
  g_GpuDevice->SetTransform(plat::GpuTransform::kWorld, world);
  g_GpuDevice->SetTransform(plat::GpuTransform::kView, view);
  g_GpuDevice->SetTransform(plat::GpuTransform::kProjection, emote::EmoteProjection(w, h));
}

// 16 ms becomes 0.96 frames.
void StepEmotePlayer(LayerRecord& layer, float stepMs) { CallFloat(254, layer.mEmotePlayer, stepMs * kFramesPerMs); }

void ReleaseEmotePlayer(LayerRecord& layer) {
  // A layer without a player is left untouched, including its GPU kind.
  if (!layer.mEmotePlayer) return;
  for (int i = 0; i < kEmotePlayerSlots; ++i)
    if (g_EmotePlayers[i] == &layer) {
      g_EmotePlayers[i] = nullptr;
      g_EmotePendingSteps[i] = 0;
    }
  CallPlayer(202, layer.mEmotePlayer);
  layer.mEmotePlayer = nullptr;
  layer.mGpuKind = 0;
}

void ReleaseAllEmotePlayers() {
  for (int i = 0; i < kEmotePlayerSlots; ++i) {
    // The slot is cleared again because ReleaseEmotePlayer leaves it in place when the layer has
    // no player.
    if (LayerRecord* layer = g_EmotePlayers[i]) ReleaseEmotePlayer(*layer);
    g_EmotePlayers[i] = nullptr;
    g_EmotePendingSteps[i] = 0;
  }
  if (g_EmoteDriver) {
    // Without entry 102 the driver pointer is still dropped.
    if (auto release = Entry<EmoteDriverFn>(102)) release(g_EmoteDriver);
    g_EmoteDriver = nullptr;
  }
}

int RegisterEmotePlayer(LayerRecord& layer) {
  // A layer without a player gets no slot. A layer already listed gets its existing slot back, so
  // two calls take one slot.
  if (!layer.mEmotePlayer) return -1;
  const int known = SlotOf(layer);
  if (known >= 0) return known;
  // The first free slot is taken with no pending step; -1 once all 128 are in use.
  for (int i = 0; i < kEmotePlayerSlots; ++i)
    if (!g_EmotePlayers[i]) {
      g_EmotePlayers[i] = &layer;
      g_EmotePendingSteps[i] = 0;
      return i;
    }
  return -1;
}

int DrawEmoteLayer(LayerRecord& layer) {
  EmotePlayer* player = layer.mEmotePlayer;
  if (!player || !g_GpuDevice) return 0;
  // Without its own target the player is not drawn at all: drawing it into the frame would put it in the wrong
  // place.
  if (!layer.mTextures[0] || g_GpuDevice->SetRenderTarget(layer.mTextures[0]) != 0) {
    // The trace is written once a run, but -1 is returned every time.
    if (!g_targetErrorTraced) LogEngineLine("SetRenderTarget Error.");
    g_targetErrorTraced = true;
    return -1;
  }
  // A failed clear is logged and drawing goes on.
  if (g_GpuDevice->Clear(kPlayerClearColour) != 0) LogEngineLine("D3D Clear Error.");
  // Offsets are in hundredths and halved: mEmoteOffsetX100 = 400 gives a = 2.0, which is sent as
  // -2.0.
  const double a = layer.mEmoteOffsetX100 / 100.0 * 0.5, b = layer.mEmoteOffsetY100 / 100.0 * 0.5;
  if (auto offset = Entry<EmoteFloat4Fn>(220)) offset(player, static_cast<float>(-a), static_cast<float>(b), 0, 0);
  // mScaleX is in ten-thousandths: 10000 gives 1.
  CallFloat3(222, player, static_cast<float>(layer.mScaleX / 10000.0));
  // mRotation[2] is in hundredths of a degree, turned into radians with the sign flipped: 9000
  // gives -pi/2.
  CallFloat3(224, player, static_cast<float>(-layer.mRotation[2] * kPi / 180.0f / 100.0f));
  // The camera centres the back buffer on the layer's position less the offset. x100 = 64000 with
  // a = 0 in a 640-wide buffer gives 640 - 320 = 320.
  const double cameraX = layer.mX100 / 100.0 - a - g_BackBufferWidth * 0.5;
  const double cameraY = layer.mY100 / 100.0 - b - g_BackBufferHeight * 0.5;
  SetEmoteTransforms(g_BackBufferWidth, g_BackBufferHeight, static_cast<float>(cameraX), static_cast<float>(cameraY),
                     0.0f);
  const int slot = SlotOf(layer);
  // Taking the step here keeps AdvanceEmotePlayers from taking it again.
  if (slot >= 0 && g_EmotePendingSteps[slot] != 0) {
    StepEmotePlayer(layer, g_EmotePendingSteps[slot]);
    g_EmotePendingSteps[slot] = 0;
  }
  CallPlayer(256, player);
  // Null puts the back buffer back as the target.
  g_GpuDevice->SetRenderTarget(nullptr);
  return 0;
}

void AdvanceEmotePlayers(uint32_t elapsedMs) {
  for (int i = 0; i < kEmotePlayerSlots; ++i) {
    // Steps that no draw took since the last call are taken now, so none is lost.
    if (g_EmotePendingSteps[i] != 0 && g_EmotePlayers[i]) StepEmotePlayer(*g_EmotePlayers[i], g_EmotePendingSteps[i]);
    g_EmotePendingSteps[i] = 0;
  }
  // A gap over 10,000 ms counts as one 16 ms step.
  const float step = elapsedMs > 10000 ? 16.0f : static_cast<float>(elapsedMs);
  for (int i = 0; i < kEmotePlayerSlots; ++i)
    if (g_EmotePlayers[i]) g_EmotePendingSteps[i] = step;
}

bool EmotePlayerAnimating() {
  // True as soon as any slot is used, whether or not its player moves.
  for (LayerRecord* layer : g_EmotePlayers)
    if (layer) return true;
  return false;
}

void HandOverEmotePlayer(LayerRecord& source, LayerRecord& destination) {
  // Same layer on both sides is skipped: releasing the destination would drop the source's player.
  if (!source.mEmotePlayer || &source == &destination) return;
  ReleaseEmotePlayer(destination);
  destination.mEmotePlayer = source.mEmotePlayer;
  destination.mGpuKind = 2;
  // The source's slot now names the destination and keeps its pending step; the release already
  // cleared any slot the destination held.
  for (LayerRecord*& slot : g_EmotePlayers)
    if (slot == &source) slot = &destination;
  source.mEmotePlayer = nullptr;
  // The source's texture was the player's target: it has nothing of its own to show until it is tiled again.
  source.mGpuKind = 0;
}

void SendEmoteText(EmotePlayer* player, const char* text) {
  auto fn = Entry<EmoteTextModeFn>(245);
  if (!fn || !player) return;
  // Converted on each call; strlen needs a non-null text.
  const std::string utf8 = ShiftJisToUtf8(text, std::strlen(text));
  fn(player, utf8.c_str(), 1);
}

void SendEmoteTextOp(EmotePlayer* player, const char* text) {
  auto fn = Entry<EmoteTextFn>(247);
  if (!fn || !player) return;
  const std::string utf8 = ShiftJisToUtf8(text, std::strlen(text));
  fn(player, utf8.c_str());
}

void EmoteCallOrd253(EmotePlayer* player) { CallPlayer(253, player); }
void EmoteSetFloatOrd214(EmotePlayer* player, float value) { CallFloat(214, player, value); }
void EmoteSetFloatOrd216(EmotePlayer* player, float value) { CallFloat(216, player, value); }
void EmoteSetFloatOrd218(EmotePlayer* player, float value) { CallFloat(218, player, value); }

void EmoteSetFloatsOrd235(EmotePlayer* player, float value) {
  if (auto fn = Entry<EmoteFloatWordsFn>(235); fn && player) fn(player, value, 0, 0, 0, 0);
}

void CallEmoteHandleOp(EmotePlayer* player) { CallPlayer(236, player); }

void SetEmoteVariable(EmotePlayer* player, const char* utf8Name, float value, float time) {
  // A null name skips the call like a null player; the last argument is 0.
  if (auto fn = Entry<EmoteVariableFn>(233); fn && player && utf8Name) fn(player, utf8Name, value, time, 0);
}
