/*
 * Builds the object trees at start-up. Each missing root is made, and the CG root's record takes
 * window 0's size, or 0x0 with no window. Each kind with a default group gets that group beneath
 * its root. W0 then receives a zero-filled picture of the screen size and becomes window 0's
 * scene. ResizeScreenObjects later swaps W0's picture and resizes both records.
 * FreeObjectTreesForTests tears the trees down again, kind by kind.
 */
#include "graphics/system_objects.h"

#include "core/errors.h"
#include "core/window_record.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "script/menus.h"

namespace {

// Indexed by kind; an empty entry leaves that kind's current path empty, and no group is created
// for it.
constexpr const char* kDefaultGroups[kObjectKindCount] = {"W0", "M0", "", "S0"};

void SetScreenSize(LayerRecord& r, int32_t width, int32_t height) {
  r.mX = r.mY = 0;
  r.mWidth = r.mLoadedWidth = width;
  r.mHeight = r.mLoadedHeight = height;
}

}  // namespace

int CreateSystemObjects() {
  int32_t width = g_Windows[0] ? g_Windows[0]->mWidth : 0;
  int32_t height = g_Windows[0] ? g_Windows[0]->mHeight : 0;
  for (int kind = 0; kind < kObjectKindCount; ++kind) {
    // Roots that already exist are kept, not replaced.
    if (g_ObjectRoots[kind]) continue;
    g_ObjectRoots[kind] = NewRootNode();
    if (!g_ObjectRoots[kind]) {
      ReportError(kErrOutOfMemory, true);
      return -1;
    }
  }
  LayerRecord* rootRecord = GetLayerRecord(CgRoot());
  if (!rootRecord) return -1;
  SetScreenSize(*rootRecord, width, height);

  for (int kind = 0; kind < kObjectKindCount; ++kind) {
    g_CurrentObjectPaths[kind] = kDefaultGroups[kind];
    if (g_CurrentObjectPaths[kind].empty()) continue;
    if (!CreateObjectNode(g_ObjectRoots[kind], g_CurrentObjectPaths[kind], 1, 0)) return -1;
  }

  // W0 is the group that scripts draw into by default: its size clips dirty marking to the screen, and its
  // picture lets a window show it as its scene.
  ObjectNode* w0 = FindObjectNode(CgRoot(), kDefaultGroups[kKindCg], 1);
  LayerRecord* record = GetLayerRecord(w0);
  if (!record) return -1;
  // With no window 0 both sides are 0, which AllocPixelBlock refuses, so start-up returns -1 after
  // its report.
  uint8_t* block = AllocPixelBlock(width, height);
  if (!block) return -1;
  AttachCgPixels(record, block, width, height);
  SetScreenSize(*record, width, height);
  // Window 0 shows W0 from the start, so a game that never names its scene still shows its layers.
  if (g_Windows[0]) {
    g_Windows[0]->mSceneNode = w0;
    record->mWindowRef = 1;
  }
  return 0;
}

int ResizeScreenObjects(int32_t width, int32_t height) {
  ObjectNode* w0 = CgRoot() ? FindObjectNode(CgRoot(), kDefaultGroups[kKindCg], 1) : nullptr;
  LayerRecord* record = w0 ? LayerOf(w0) : nullptr;
  if (record) {
    uint8_t* block = AllocPixelBlock(width, height);
    // On failure nothing is resized: W0 keeps its old picture and sizes, and the root's record is
    // left as it was.
    if (!block) return -1;
    AttachCgPixels(record, block, width, height);
    SetScreenSize(*record, width, height);
    // The window shows the new picture whole.
    record->mChangedThisFrame = 1;
    record->mFullRedraw = 1;
    record->mDirtyPresent = 1;
    // Inclusive corners: a 640x480 screen gives {0, 0, 639, 479}.
    record->mDirtyRect = Rect64{0, 0, int64_t{width} - 1, int64_t{height} - 1};
  }
  // The root's record follows the new size even when W0 is not found.
  if (LayerRecord* root = CgRoot() ? LayerOf(CgRoot()) : nullptr) SetScreenSize(*root, width, height);
  return 0;
}

void FreeObjectTreesForTests() {
  for (int kind = 0; kind < kObjectKindCount; ++kind) {
    ObjectNode* root = g_ObjectRoots[kind];
    g_ObjectRoots[kind] = nullptr;
    g_CurrentObjectPaths[kind].clear();
    if (!root) continue;
    // The CG tree goes whole to ReleaseObjectNode; the other kinds are taken apart leaf by leaf
    // below.
    if (kind == kKindCg) {
      ReleaseObjectNode(root);
      continue;
    }
    // Each pass follows first children down to a leaf and frees it, so no node is freed while it
    // still has children; the loop ends once the root has none.
    while (root->mFirstChild) {
      ObjectNode* deepest = root->mFirstChild;
      while (deepest->mFirstChild) deepest = deepest->mFirstChild;
      DetachObjectNode(deepest);
      // Menu payloads are deleted here; other kinds' payloads are not.
      if (kind == kKindMenu) delete MenuOf(deepest);
      FreeNodeStorage(deepest);
    }
    FreeNodeStorage(root);
  }
}
