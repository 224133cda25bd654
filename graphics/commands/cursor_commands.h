// The mouse cursor family (slot 69): show mode, hide delay, wake options, moving the cursor, standard shapes and
// cursors made from CG layers; and the show request that the frame tick and the dialogs use.
#pragma once

#include <cstdint>
#include <span>

#include "script/command_table.h"

struct ObjectNode;

extern uint8_t g_CursorShowMode;  // 0 hidden, 1 hidden after a rest (auto-hide), 2 always shown

// Shows the cursor at the next ApplyCursorRequest when it is hidden, and restarts the auto-hide timer.
void RequestCursorShow();
// Hides the cursor at the next ApplyCursorRequest when it is shown (the auto-hide after the rest).
void HideRestingCursor();
// Carries out the pending show or hide request once. UI thread (the backend carries other callers over).
void ApplyCursorRequest();
// Makes the cursor of window 0 from the layer's pixels with the hot spot clamped into it; false (after the
// failure's box) when no cursor could be made, and the cursor in use stays.
bool CursorFromLayer(const ObjectNode* layer, int hotX, int hotY);

std::span<const CommandTableRow> CursorCommandRows();
