/*
 * Keeps per-group dirty rectangles for the CG scene tree. A node's change becomes a rectangle in
 * its own coordinates. As it climbs, the rectangle is shifted by each child's position and merged
 * into every enclosing group's mDirtyRect. The climb stops once the rectangle falls wholly outside
 * a group or the CG root is reached. ApplyPendingNodeChanges and ResetDirtyRegions both walk the
 * tree through the iterative WalkSiblingsDepthFirst, which descends only where its visitor returns
 * true.
 */
#include "graphics/dirty_regions.h"

#include <algorithm>

#include "base/checked_int.h"
#include "core/window_record.h"

namespace {

void Offset(Rect64& r, int64_t dx, int64_t dy) {
  r.x0 = SatAdd(r.x0, dx);
  r.x1 = SatAdd(r.x1, dx);
  r.y0 = SatAdd(r.y0, dy);
  r.y1 = SatAdd(r.y1, dy);
}

// Visits the sibling list that starts at `first` and, where `visit` returns true, the children of the node
// visited, depth first, each node before its children. Iterative: a deep tree cannot exhaust the stack.
template <typename Visit>
void WalkSiblingsDepthFirst(ObjectNode* first, Visit visit) {
  if (!first) return;
  // The walk ends when climbing reaches the parent of `first`, so nothing above or beside that
  // parent is visited. For a list with a null parent, reaching null ends it.
  ObjectNode* stop = first->mParent;
  ObjectNode* node = first;
  while (node) {
    if (visit(node) && node->mFirstChild) {
      node = node->mFirstChild;
      continue;
    }
    while (node && node != stop && !node->mNext) node = node->mParent;
    if (!node || node == stop) return;
    node = node->mNext;
  }
}

}  // namespace

int AddDirtyRect(LayerRecord* group, Rect64& rect) {
  // A null group is ignored and counts as success.
  if (!group) return 0;
  int64_t w = group->mWidth, h = group->mHeight;
  // A group with width or height 0 takes the rectangle unclipped.
  if (w != 0 && h != 0) {
    // Rectangles are inclusive. In a 100 x 50 group, (-10, 20, 120, 60) becomes (0, 20, 99, 49),
    // while (100, 0, 110, 10) lies outside because x0 >= 100.
    if (rect.x0 >= w || rect.y0 >= h || rect.x1 < 0 || rect.y1 < 0) {
      rect.x0 = rect.y0 = rect.x1 = rect.y1 = -kDirtyNone;
      return -1;
    }
    rect.x0 = std::max<int64_t>(rect.x0, 0);
    rect.y0 = std::max<int64_t>(rect.y0, 0);
    rect.x1 = std::min<int64_t>(rect.x1, w - 1);
    rect.y1 = std::min<int64_t>(rect.y1, h - 1);
  }
  group->mChangedThisFrame = 1;
  // The first rectangle after a reset (count 0 or nothing present) replaces mDirtyRect and bumps
  // mChangeCount. Later ones only widen it to the bounding box, without counting.
  if (group->mChangeCount == 0 || !group->mDirtyPresent) {
    group->mDirtyRect = rect;
    group->mDirtyPresent = 1;
    ++group->mChangeCount;
  } else {
    Rect64& d = group->mDirtyRect;
    d.x0 = std::min(d.x0, rect.x0);
    d.y0 = std::min(d.y0, rect.y0);
    d.x1 = std::max(d.x1, rect.x1);
    d.y1 = std::max(d.y1, rect.y1);
  }
  return 0;
}

int MarkNodeDirty(ObjectNode* node) {
  LayerRecord* record = LayerOf(node);
  if (!record) return -1;
  // The node's full picture in its own pixels, inclusive: a 32 x 16 layer gives (0, 0, 31, 15).
  Rect64 rect{0, 0, int64_t{record->mWidth} - 1, int64_t{record->mHeight} - 1};
  ObjectNode* child = node;
  // Each step shifts the rectangle by the child's position, then merges it into the parent. A
  // parent without a record is skipped and, as the next child, adds no offset. The CG root itself
  // is never marked.
  for (ObjectNode* parent = node->mParent; parent && parent != CgRoot(); child = parent, parent = parent->mParent) {
    if (LayerRecord* c = LayerOf(child)) Offset(rect, c->mX, c->mY);
    LayerRecord* group = LayerOf(parent);
    if (!group) continue;
    // Once the rectangle is wholly outside a group, nothing of it can show further up.
    if (AddDirtyRect(group, rect) < 0) break;
  }
  return 0;
}

int MarkGroupChildrenDirty(ObjectNode* group) {
  if (!group) return 0;
  WalkSiblingsDepthFirst(group->mFirstChild, [](ObjectNode* n) {
    // A child group is descended into, so its leaves go into its own rectangle; the group node
    // adds nothing to this one.
    if (n->mGroup) return true;  // into its own dirty rectangle
    LayerRecord* r = LayerOf(n);
    LayerRecord* owner = LayerOf(n->mParent);
    if (!r || !owner) return false;
    if (!r->mVisible || r->mOpacity == 0) return false;
    // A leaf with a mask name and a threshold of 0 is skipped like an invisible one.
    if (r->mMaskName[0] != '\0' && r->mMaskThreshold == 0) return false;
    if (r->mSkipDirty) return false;
    // The leaf's rectangle in its owner's coordinates: at (10, 5) with size 20 x 10 it is (10, 5,
    // 29, 14). A rectangle outside the owner is dropped, and the walk goes on.
    Rect64 rect{r->mX, r->mY, SatAdd(r->mX, int64_t{r->mWidth} - 1), SatAdd(r->mY, int64_t{r->mHeight} - 1)};
    AddDirtyRect(owner, rect);
    return false;
  });
  return 0;
}

int MarkLayerDirty(ObjectNode* node) {
  LayerRecord* record = LayerOf(node);
  if (!record) return -1;
  // The children are marked first, so the mDirtyRect read next already holds them.
  MarkGroupChildrenDirty(node);
  Rect64 rect = record->mDirtyRect;
  // The first merge goes into the node's own record, before any offset. Each level then shifts by
  // that record's position, which places the rectangle in the parent's coordinates.
  for (ObjectNode* cur = node; cur;) {
    if (LayerRecord* r = LayerOf(cur)) {
      if (AddDirtyRect(r, rect) < 0) break;
      Offset(rect, r->mX, r->mY);
    }
    cur = cur->mParent;
    // The root is checked after moving up, so its record is never marked.
    if (cur == CgRoot()) break;
  }
  return 0;
}

void ApplyPendingNodeChanges(ObjectNode* first) {
  WalkSiblingsDepthFirst(first, [](ObjectNode* n) {
    if (LayerRecord* r = LayerOf(n)) {
      bool changed = false;
      // Each pending flag is consumed even when its value equals the current one; only a real
      // difference counts as a change.
      if (r->mPendingVisibleFlag) {
        r->mPendingVisibleFlag = 0;
        if (r->mPendingVisible != r->mVisible) {
          r->mVisible = r->mPendingVisible;
          changed = true;
        }
      }
      if (r->mPendingOpacityFlag) {
        r->mPendingOpacityFlag = 0;
        if (r->mPendingOpacity != r->mOpacity) {
          r->mOpacity = r->mPendingOpacity;
          changed = true;
        }
      }
      if (changed) {
        g_RedrawNeeded = 1;
        // A group marks its children's union and climbs; a leaf marks its own picture into its
        // ancestors.
        if (n->mGroup) MarkLayerDirty(n);
        else MarkNodeDirty(n);
      }
    }
    // Descends only into groups.
    return n->mGroup != 0;
  });
}

void ResetDirtyState(LayerRecord& r) {
  r.mPrevChangeCount = r.mChangeCount;
  r.mChangeCount = 0;
  r.mChangedThisFrame = 0;
  r.mDirtyPresent = 0;
  // mDirtyRect itself is left as it is: with mDirtyPresent at 0, the next AddDirtyRect replaces
  // it.
  r.mDirtyRegion = DirtyRegion{kDirtyNone, kDirtyNone, -kDirtyNone, -kDirtyNone};
}

void ResetDirtyRegions(ObjectNode* first) {
  WalkSiblingsDepthFirst(first, [](ObjectNode* n) {
    // Leaves are not reset and not descended into.
    if (!n->mGroup) return false;
    if (LayerRecord* r = LayerOf(n)) ResetDirtyState(*r);
    return true;
  });
  // Screen layers lie outside the CG tree and are reset here separately.
  for (WindowRecord* w : g_Windows) {
    if (w && w->mScreenLayer) ResetDirtyState(*w->mScreenLayer);
  }
}

void ApplyPendingSceneChanges() {
  // Nothing is applied when there is no CG root.
  if (CgRoot()) ApplyPendingNodeChanges(CgRoot()->mFirstChild);
}

void ResetSceneDirtyRegions() { ResetDirtyRegions(CgRoot() ? CgRoot()->mFirstChild : nullptr); }
