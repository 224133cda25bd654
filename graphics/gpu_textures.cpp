/*
 * Cuts a layer's pixels into power-of-two tiles, makes one GPU texture per tile, and records the
 * grid on the destination layer. PasteLayerSprite tiles a layer's own pixels and centres its
 * pivot. RetileLayer does the same but keeps the old pivot, and PasteSpriteTextures fills one
 * layer's grid from another layer's pixels. All three go through PasteSprite, which first releases
 * the destination's old textures. RebuildLayerTextures walks a group to release or remake the
 * textures of every layer in it.
 */
#include <cstring>
#include <string>

#include "base/pixel_alloc.h"
#include "core/debug_log.h"
#include "core/errors.h"
#include "core/settings_values.h"
#include "graphics/gpu_renderer.h"
#include "graphics/layer_hooks.h"
#include "graphics/layer_record.h"

namespace {

// CutAxis fails once 31 tiles are cut and size still remains, so an axis holds at most 31 tiles.
constexpr int kMaxTilesPerAxis = 32;  // reaching it is an overflow

struct TileSource {
  int32_t width = 0, height = 0;       // the size tiled
  int32_t halfX100 = 0, halfY100 = 0;  // the pivot written back, 1/100 pixel
  int32_t mode = 0;
  int32_t maxTileWidth = 0, maxTileHeight = 0;
  const LayerRecord* source = nullptr;  // whose pixels
  LayerRecord* dest = nullptr;          // whose textures
};

// Returns the smallest power of two from 16 up that reaches r, stopping at 8192: 300 gives 512, 10
// gives 16, 10000 gives 8192.
int32_t PowerOfTwoAtLeast(int32_t r) {
  int32_t t = 16;
  while (t < r && t < 8192) t *= 2;
  return t;
}

// The tile sizes along one axis; the count, or -1 when it reaches kMaxTilesPerAxis.
int CutAxis(int32_t size, int32_t deviceMax, int32_t engineMax, int32_t layerMax, bool wideMinimum,
            int32_t out[kMaxTilesPerAxis], int32_t& rest) {
  // Each tile is the next power of two, capped by each non-zero limit, and the last tile may
  // overhang. For example, 3000 with a device limit of 1024 gives three 1024 tiles and rest -72.
  // With wideMinimum, any size under 512 gets 512-wide tiles.
  int n = 0;
  rest = size;
  while (rest > 0) {
    if (n == kMaxTilesPerAxis - 1) return -1;
    int32_t t = PowerOfTwoAtLeast(rest);
    if (wideMinimum && size < 512) t = 512;
    if (deviceMax > 0 && t > deviceMax) t = deviceMax;
    if (engineMax > 0 && t > engineMax) t = engineMax;
    if (layerMax > 0 && t > layerMax) t = layerMax;
    out[n++] = t;
    rest -= t;
  }
  return n;
}

// Cuts the source's picture into tiles and makes the destination's textures; 0 or -1.
int PasteSprite(const TileSource& ts) {
  LayerRecord& dst = *ts.dest;
  // Old textures go first, so after a failure below the layer holds only the textures made so far.
  ReleaseLayerTextures(dst);
  if (!g_GpuDevice) {
    LogEngineLine("QV_D3DDevice Error.");
    return -1;
  }
  int32_t widths[kMaxTilesPerAxis] = {}, heights[kMaxTilesPerAxis] = {};
  int32_t rest = 0;
  // A player's layer has one tile of the back buffer's size: the player's render target.
  const bool emote = dst.mGpuKind == 2 && HookEmoteDriverLoaded();
  const int cols =
      emote ? 1 : CutAxis(ts.width, g_MaxTextureWidth, g_MaxTileWidth, ts.maxTileWidth, true, widths, rest);
  if (emote) {
    widths[0] = g_BackBufferWidth;
    heights[0] = g_BackBufferHeight;
  }
  if (cols < 0) {
    ShowMessageBox(nullptr, "TXNUM Overflow Error.");
    return -1;
  }
  const int rows =
      emote ? 1 : CutAxis(ts.height, g_MaxTextureHeight, g_MaxTileHeight, ts.maxTileHeight, false, heights, rest);
  if (rows < 0) {
    ShowMessageBox("", "TYNUM Overflow Error. SX = %d, SY = %d, mRest = %d", ts.width, ts.height, rest);
    return -1;
  }
  // The texture table holds kTextureSlots: a picture needing more is refused before any texture is made.
  if (cols * rows > kTextureSlots) {
    ShowMessageBox(nullptr, "TXNUM Overflow Error.");
    return -1;
  }
  const LayerRecord& src = *ts.source;
  // The source may be smaller than the size tiled (an upload into another layer): what lies outside it is
  // transparent.
  const int32_t srcW = src.mPixels ? src.mWidth : 0, srcH = src.mPixels ? src.mHeight : 0;
  int32_t y0 = 0;
  for (int r = 0; r < rows; ++r) {
    int32_t x0 = 0;
    for (int c = 0; c < cols; ++c) {
      const int slot = r * cols + c;
      const int32_t tw = emote ? g_BackBufferWidth : widths[c], th = emote ? g_BackBufferHeight : heights[r];
      GpuTexture* tex = g_GpuDevice->CreateTexture(tw, th, g_TextureBits, true);
      if (!tex) {
        ShowMessageBox(
            "",
            "テクスチャを生成できませんでした。\r\nVRAM容量不足の可能性があります。\r\n\r\n※解決方法\r\n一度ゲー"
            "ムを終了してから[エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) "
            "】にセットして\r\n起動し直していただければ動作いたします。");
        return -1;
      }
      dst.mTextures[slot] = tex;
      if (!emote) {
        const size_t pitch = static_cast<size_t>(tw) * 4;
        auto* staging = static_cast<uint8_t*>(AllocZeroed(pitch * th));
        if (!staging) {
          ShowMessageBox("", "メモリ不足エラー.");
          return -1;
        }
        // Only the part inside the source is copied: a 1000-wide source in a 1024 tile copies 1000
        // columns, and the zeroed rest stays transparent. A tile wholly outside the source copies
        // nothing.
        const int32_t copyW = std::min(tw, srcW - x0), copyH = std::min(th, srcH - y0);
        for (int32_t y = 0; y < copyH && copyW > 0; ++y)
          std::memcpy(staging + y * pitch, src.mPixels + (static_cast<size_t>(y0 + y) * srcW + x0) * 4,
                      static_cast<size_t>(copyW) * 4);
        // A failed upload shows a message, but the tiling goes on.
        if (g_GpuDevice->Upload(tex, staging, static_cast<int32_t>(pitch), g_DitherTextures != 0) != 0)
          ShowMessageBox("エラー", "サーフェス転送失敗。");
        FreeZeroed(staging);
      }
      // Offsets advance by full tile sizes, the same grid DrawLayerD3D walks.
      x0 += widths[c];
    }
    y0 += heights[r];
  }
  // The counts fit in a byte, since each axis has at most 31 tiles.
  dst.mTileColumns = static_cast<uint8_t>(cols);
  dst.mTileRows = static_cast<uint8_t>(rows);
  std::copy(widths, widths + kMaxTilesPerAxis, dst.mTileWidths);
  std::copy(heights, heights + kMaxTilesPerAxis, dst.mTileHeights);
  dst.mWidth = dst.mLoadedWidth = ts.width;
  dst.mHeight = dst.mLoadedHeight = ts.height;
  dst.mPivotX = ts.halfX100;
  dst.mPivotY = ts.halfY100;
  dst.mTilingMode = 0;
  dst.mMaxTileWidth = ts.maxTileWidth;
  dst.mMaxTileHeight = ts.maxTileHeight;
  // A player's layer keeps kind 2; any other layer becomes kind 1.
  if (dst.mGpuKind != 2) dst.mGpuKind = 1;
  return 0;
}

}  // namespace

void ReleaseLayerTextures(LayerRecord& record) {
  // Every slot is nulled even when there is no device, so no texture pointer outlives the tiling.
  for (GpuTexture*& t : record.mTextures) {
    if (t && g_GpuDevice) g_GpuDevice->ReleaseTexture(t);
    t = nullptr;
  }
}

int PasteLayerSprite(LayerRecord& record, int32_t mode, int32_t maxTileWidth, int32_t maxTileHeight) {
  TileSource ts;
  ts.width = record.mWidth;
  ts.height = record.mHeight;
  // The centre is kept in hundredths of a pixel: width 101 gives 5050.
  ts.halfX100 = record.mWidth / 2 * 100 + (record.mWidth % 2) * 50;
  ts.halfY100 = record.mHeight / 2 * 100 + (record.mHeight % 2) * 50;
  ts.mode = mode;
  ts.maxTileWidth = maxTileWidth;
  ts.maxTileHeight = maxTileHeight;
  ts.source = &record;
  ts.dest = &record;
  if (PasteSprite(ts) != 0) {
    LogEngineLine("QV_PASTESPRITE Error.");
    return -1;
  }
  return 0;
}

int RetileLayer(LayerRecord& record) {
  // The script's pivot stays: a device made again must not turn the layer about another point.
  const int64_t pivotX = record.mPivotX, pivotY = record.mPivotY;
  const int result = PasteLayerSprite(record, record.mTilingMode, record.mMaxTileWidth, record.mMaxTileHeight);
  record.mPivotX = pivotX;
  record.mPivotY = pivotY;
  return result;
}

// The tiling uses dest's size, pivot and limits; the source only supplies pixels.
int PasteSpriteTextures(LayerRecord& source, LayerRecord& dest) {
  TileSource ts;
  ts.width = dest.mWidth;
  ts.height = dest.mHeight;
  // The pivot stays where the last tiling (or the script) put it.
  ts.halfX100 = static_cast<int32_t>(dest.mPivotX);
  ts.halfY100 = static_cast<int32_t>(dest.mPivotY);
  ts.mode = dest.mTilingMode;
  ts.maxTileWidth = dest.mMaxTileWidth;
  ts.maxTileHeight = dest.mMaxTileHeight;
  ts.source = &source;
  ts.dest = &dest;
  if (PasteSprite(ts) != 0) {
    LogEngineLine("QV_PASTESPRITE Error.");
    return -1;
  }
  return 0;
}

// A failure in one child or subgroup sets the result to -1 but does not stop the walk. Any other
// action value only recurses.
int RebuildLayerTextures(ObjectNode* group, int action) {
  const int32_t count = group ? group->mChildCount : 0;
  int32_t visited = 0;
  int result = 0;
  for (ObjectNode* c = group ? group->mFirstChild : nullptr; c && visited < count; c = c->mNext, ++visited) {
    if (c->mGroup && RebuildLayerTextures(c, action) != 0) result = -1;
    LayerRecord* r = LayerOf(c);
    if (!r) continue;
    if (action == 1) {
      ReleaseLayerTextures(*r);
    } else if (action == 2 && r->mGpuKind != 0 && r->mPixels) {
      if (RetileLayer(*r) != 0) result = -1;
    }
  }
  return result;
}
