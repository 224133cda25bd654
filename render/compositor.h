// The CPU compositor: each frame it redraws the changed part of a window's frame buffer (the picture of the window's
// scene group) from the window's CG layer tree, and it composes a group into the group's own picture for the CG
// processing command (off-screen mode).
//
// Layers are drawn in draw order, each through its blend mode (pixels/blend_modes.h). The draws onto one target are
// gathered and run as one job of the pixel workers (render/blend_jobs.h), which gives every target row the draws of
// the single blend jobs (kinds 101 to 104) in order; g_AlphaRamp stays the same while such a job runs. Everything here
// runs on the frame-tick thread, one composition at a time, under FrameHandOverLock() (core/window_frames.h).
//
// Rectangles are inclusive, in 64-bit integers, each in the coordinates of the group it belongs to.
#pragma once

#include <cstdint>

#include "graphics/layer_record.h"

struct LayerRecord;
struct ObjectNode;
struct WindowRecord;

enum : uint32_t {
  kErrMaskSizeMismatch = 100310,  // a mask whose picture is not the size of its layer (fatal)
};

// Windows composed since the start (one per composed window and frame).
extern uint64_t g_RenderCount;
// Draws of fewer pixels than this in all run on the calling thread: waking the workers would cost more than they
// save. With a single worker every composition runs on the calling thread. (Tests set it to 0 to send every
// composition to the workers.) The default was measured with the sweep at the end of bench/compositor_scene.cpp,
// which moves one layer of growing size over 8 full-screen layers and composes each frame on the calling thread and
// on the workers, in turns: on 2 and on 4 workers the calling thread won at 27k pixels drawn, the two were even
// around 56k, and the workers won from 95k on (by a third at 95k, by half from 160k).
constexpr int64_t kDefaultInlineDrawPixels = 80 * 1024;
extern int64_t g_InlineDrawPixels;

// The frame tick's render step for window 0..3. Nothing is drawn when the window is hidden (show byte 0), has no
// scene node or scene record, or its scene record is invisible; nothing is composed when the scene did not change
// this frame. Composition runs under FrameHandOverLock() (render/present.h) and publishes the scene's picture with
// the part that changed for presentation. Returns 0 (or 1 when the abort flag is set) to go on, -1 to end the program.
int RenderWindowFrame(int window);

// Where a composition draws.
enum class ComposeMode : uint8_t {
  // Into the picture of window `windowIndex`'s scene node (0..3); a group without a size ("plain" group) passes
  // its children straight into the window at its offset.
  kWindow,
  // Into `node`'s own picture (the CG processing command); child groups are composed into their own pictures first
  // and then drawn like leaves.
  kOffscreen,
};
struct ComposeTarget {
  ComposeMode mode = ComposeMode::kWindow;
  int windowIndex = -1;  // kWindow only
};

// Composes `node`'s children into the target over `clip` (inclusive, in the node's own coordinates), as the frame
// or the CG processing command does. 0, or -1 after a fatal report (or when the abort flag stopped the pixel
// workers).
int ComposeLayerTree(ObjectNode* node, const ComposeTarget& target, const Rect64& clip);

// One axis pair of a blit: a source rectangle clipped against a clip rectangle (both in the same coordinates).
struct BlitRect {
  int64_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
  int64_t clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
  uint8_t codeX = 0, codeY = 0;  // per axis: 2 when the source starts before the clip, +1 when it ends after it
  // The result: where the overlap starts inside the source, where it starts (in the clip's coordinates), its size.
  // A width or height below 1 means no overlap.
  int64_t offsetX = 0, offsetY = 0;
  int64_t startX = 0, startY = 0;
  int64_t width = 0, height = 0;
};
void ClipBlitRect(BlitRect& blit);

// Merges the record's dirty rectangle into its DirtyRegion; a set full-redraw byte is cleared and makes the region
// the whole picture.
void UnionDirtyRect(LayerRecord& record);

// Single blends, each its own post (the compositor gathers its draws instead; these serve other callers).
// Draws `source` (its drawing pixels, offset blit.offsetX/offsetY into the picture) onto `destination` at
// blit.startX/startY over blit.width x blit.height, rows split over the pixel workers, and waits. Job kinds 101
// (opaque), 102 (masked), 103 (source alpha), 104 (masked source alpha); the masked ones read `mask`'s picture at
// the source's coordinates and the alpha ramp built for the source. The caller has clipped the blit to both
// pictures. 0, or -1 when the abort flag stopped the workers.
int PostBlendJobsOpaque(LayerRecord& destination, const LayerRecord& source, const BlitRect& blit);
int PostBlendJobsMasked(LayerRecord& destination, const LayerRecord& source, const BlitRect& blit,
                        const LayerRecord& mask);
int PostBlendJobsSrcAlpha(LayerRecord& destination, const LayerRecord& source, const BlitRect& blit);
int PostBlendJobsMaskedSrcAlpha(LayerRecord& destination, const LayerRecord& source, const BlitRect& blit,
                                const LayerRecord& mask);

// The picture a layer is drawn from this frame: with a colour tone or grey value away from neutral, a processed
// copy made from the loaded picture (tone first, then grey) once per frame (g_FrameCounter) and reused by every
// later draw of that frame; otherwise the loaded picture. 0, or -1 after a fatal report (a picture wider than 8,192:
// the size message and 100010; no memory: 104030).
int PrepareDrawingPixels(LayerRecord& layer);

// How the frame tick sees a window's scene: shown (show byte, a scene node with a visible record), and changed this
// frame. A window without a scene node falls back to a frame published for it directly (core/window_frames.h).
bool WindowShowsScene(const WindowRecord& record);
bool WindowSceneChanged(const WindowRecord& record);
