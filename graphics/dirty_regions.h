// How CG changes reach the renderer: every change marks rectangles into the dirty state of each enclosing group,
// in the group's own coordinates; the frame tick applies the pending visibility and opacity changes after the
// script tasks and resets the dirty state after rendering.
#pragma once

#include "graphics/layer_record.h"

// Marks the node's whole picture into each enclosing group up to the CG root; stops climbing once a rectangle lies
// wholly outside a group. 0, or -1 for a null node or one without a record.
int MarkNodeDirty(ObjectNode* node);
// Adds `rect` (clamped in place to the group's size when the group has one) to the group's dirty rectangle. -1,
// with all four values of `rect` set to -kDirtyNone and the group untouched, when it lies wholly outside.
int AddDirtyRect(LayerRecord* group, Rect64& rect);
// Marks the visible children of a group into its dirty rectangle, then climbs with that rectangle like
// MarkNodeDirty. 0, or -1 for a null node or one without a record.
int MarkLayerDirty(ObjectNode* node);
// Marks each visible leaf of the group into the group's dirty rectangle (child groups into their own). 0.
int MarkGroupChildrenDirty(ObjectNode* group);

// Takes over the pending visibility and opacity of every node of the sibling list (depth first) and marks what
// changed.
void ApplyPendingNodeChanges(ObjectNode* first);
// Resets the dirty state of every group of the sibling list (depth first), then of each window's screen layer.
void ResetDirtyRegions(ObjectNode* first);
// The frame tick's two passes over the scene under the CG root: the pending changes after the script tasks, and
// the reset after rendering.
void ApplyPendingSceneChanges();
void ResetSceneDirtyRegions();
// The empty state of one record.
void ResetDirtyState(LayerRecord& record);
