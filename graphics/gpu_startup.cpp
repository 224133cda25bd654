#include <string>

#include "core/debug_log.h"
#include "core/entries.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/settings_values.h"
#include "core/window_record.h"
#include "graphics/emote.h"
#include "graphics/gpu_renderer.h"
#include "graphics/layer_record.h"

plat::GpuDevice* g_GpuDevice = nullptr;
GpuTexture* g_WorkTextureA = nullptr;
GpuTexture* g_WorkTextureB = nullptr;
int32_t g_BackBufferWidth = 0, g_BackBufferHeight = 0;
int32_t g_MaxTextureWidth = 0, g_MaxTextureHeight = 0;
uint8_t g_EffectBegun = 0;

namespace {

std::unique_ptr<plat::GpuDevice> g_device;  // owns what g_GpuDevice points at
// The device the availability check made, taken by the start that follows it: making a GL context costs tens of
// milliseconds of start-up, too much to pay twice.
std::unique_ptr<plat::GpuDevice> g_probed;
bool g_capsChecked = false;                 // the caps check runs at the first start of the run only

constexpr const char* kFallBackText = "GPU描画が出来ませんでした。CPU描画に移行します。";

int CreateDeviceObjects() {
  const WindowRecord* w = g_Windows[0];
  g_BackBufferWidth = w ? w->mWidth : 0;
  g_BackBufferHeight = w ? w->mHeight : 0;
  std::unique_ptr<plat::GpuDevice> probed = std::move(g_probed);
  if (probed && probed->Width() == g_BackBufferWidth && probed->Height() == g_BackBufferHeight) {
    g_device = std::move(probed);
    g_GpuDevice = g_device.get();
    return 0;
  }
  probed.reset();
  g_device = plat::OpenGpuDevice();
  if (!g_device) {
    ShowMessageBox(nullptr, "[DX]オブジェクトを生成できませんでした。");
    return -1;
  }
  if (g_device->Make(g_BackBufferWidth, g_BackBufferHeight) != 0) {
    ShowMessageBox(nullptr, "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。");
    g_device.reset();
    return -1;
  }
  g_GpuDevice = g_device.get();
  return 0;
}

int CheckDeviceCaps() {
  if (g_capsChecked) return 0;
  g_capsChecked = true;
  const plat::GpuCaps caps = g_GpuDevice->Caps();
  g_MaxTextureWidth = caps.maxTextureWidth;
  g_MaxTextureHeight = caps.maxTextureHeight;
  if (caps.shaderLevel >= 20) return 0;
  ShowMessageBox(
      "環境チェック",
      "ビデオカードにピクセルシェーダ 2.0以降 が実装されていません。\r\nビデオカードが推奨スペック(※DirectX9.0 "
      "に対応したAGP/PCI-E接続ビデオカード、もしくはチップセット)を\r\n満たしていない可能性があります。\r\n\r\n["
      "エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n"
      "起動し直していただければ動作いたします。");
  return 1;
}

void MakeVertexLayout() {
  if (g_GpuDevice->MakeVertexLayout() != 0) {
    LogEngineLine("CreateVertexDeclaration Error.");
    ShowMessageBox("", "CreateVertexDeclaration エラー.");
  }
}

// Releases the textures of every layer in `node`'s subtree.
void ReleaseSubtreeTextures(ObjectNode* node) {
  for (ObjectNode* c = node ? node->mFirstChild : nullptr; c; c = c->mNext) {
    if (LayerRecord* r = LayerOf(c)) ReleaseLayerTextures(*r);
    ReleaseSubtreeTextures(c);
  }
}

}  // namespace

int InitRenderStates() {
  // The fixed states (no culling, no depth, blending on, clamped addressing) are the device's own from its making.
  g_WorkTextureB = g_GpuDevice->CreateTexture(g_BackBufferWidth, g_BackBufferHeight, g_TextureBits, true,
                                              plat::GpuStep::kWorkTextureB);
  if (!g_WorkTextureB) {
    ShowMessageBox(nullptr, "Render テクスチャを生成できませんでした。");
    return -1;
  }
  g_WorkTextureA = g_GpuDevice->CreateTexture(g_BackBufferWidth, g_BackBufferHeight, g_TextureBits, true,
                                              plat::GpuStep::kWorkTextureA);
  if (!g_WorkTextureA) {
    ShowMessageBox(nullptr, "GetSS テクスチャを生成できませんでした。");
    return -1;
  }
  return 0;
}

int InitShaderEffect() {
  if (g_GpuDevice->MakeEffect() != 0) {
    ShowMessageBox("", "[エラー] Shader Init Error.");
    return -1;
  }
  return 0;
}

int InitDirect3D() {
  int result = kDeviceReady;
  const bool made = CreateDeviceObjects() == 0;
  if (made && g_EmoteAvailable) {
    // The driver draws with this device; its results are not needed to go on.
    UpdateEmoteView();
    InitEmoteDevice(g_GpuDevice);
  }
  if (!made) {
    result = kDeviceUnusable;
  } else if (CheckDeviceCaps() != 0) {
    result = kDeviceUnusable;
  } else if (InitRenderStates() != 0) {
    result = kDeviceFatal;
  } else {
    MakeVertexLayout();
    if (InitShaderEffect() != 0) result = kDeviceUnusable;
  }
  // A device that is not used keeps nothing: every later path then takes its no-device branch.
  if (result != kDeviceReady) ReleaseDirect3D();
  return result;
}

void ReleaseDirect3D() {
  // The players and the driver object never outlive the device they draw with.
  if (g_EmoteAvailable) ReleaseAllEmotePlayers();
  // Every layer's textures go before the device, wherever the layer is: a texture must never outlive its device.
  if (ObjectNode* root = CgRoot()) {
    if (LayerRecord* r = LayerOf(root)) ReleaseLayerTextures(*r);
    ReleaseSubtreeTextures(root);
  }
  if (g_GpuDevice) {
    g_GpuDevice->ReleaseTexture(g_WorkTextureA);
    g_GpuDevice->ReleaseTexture(g_WorkTextureB);
  }
  g_WorkTextureA = nullptr;
  g_WorkTextureB = nullptr;
  g_EffectBegun = 0;
  g_GpuDevice = nullptr;
  g_device.reset();
  g_probed.reset();
}

void ResetGpuStartForTests() {
  ReleaseDirect3D();
  g_capsChecked = false;
}

int ResetD3DDevice() {
  ReleaseDirect3D();
  if (InitDirect3D() != kDeviceReady) {
    ReleaseDirect3D();
    g_DrawLevel = 0;
    g_UseD3D = 0;
    GpuGivenUpEntry();
    ShowMessageBox("", kFallBackText);
    return -1;
  }
  // Only window 0's scene gets its textures again; other layers get theirs when they are tiled next.
  const WindowRecord* w = g_Windows[0];
  ObjectNode* scene = w ? w->mSceneNode : nullptr;
  const int32_t count = scene ? scene->mChildCount : 0;
  int32_t visited = 0;
  for (ObjectNode* c = scene ? scene->mFirstChild : nullptr; c && visited < count; c = c->mNext, ++visited) {
    if (c->mGroup) RebuildLayerTextures(c, 2);
    LayerRecord* r = LayerOf(c);
    if (!r || r->mGpuKind == 0) continue;
    if (!r->mPixels) break;
    if (RetileLayer(*r) != 0) {
      LogEngineLine("[ID:" + std::string(c->Name()) + "] 読み込みエラー..");
      break;
    }
  }
  g_RedrawNeeded = 1;
  return 0;
}

int ProbeGpuDevice() {
  g_probed.reset();
  std::unique_ptr<plat::GpuDevice> probe = plat::OpenGpuDevice();
  if (!probe) return 0;
  const WindowRecord* w = g_Windows[0];
  const int32_t width = w && w->mWidth > 0 ? w->mWidth : 1, height = w && w->mHeight > 0 ? w->mHeight : 1;
  if (probe->Make(width, height) != 0) return -1;
  g_probed = std::move(probe);
  return 1;
}
