// The window family: the window command (slot 105), hiding a sub-window (106) and the window query (107).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "script/command_table.h"

struct WindowRecord;

extern std::array<int8_t, 4> g_WindowZOrder;  // the last z-order applied to each window; -1 none
extern uint8_t g_DragLayerOn;                 // caption dragging by layer is on
extern std::string g_DragLayerPath;           // the CG leaf whose pixels start a caption drag (looked up anew)

// Whether the caption-drag layer has a pixel of non-zero alpha under the client point (x, y) of the window.
bool CaptionDragHit(const WindowRecord& record, int x, int y);

std::span<const CommandTableRow> WindowCommandRows();
