// The main window's size changes and the view that follows them.
#pragma once

#include <cstdint>

#include "core/view_state.h"

// The main window's client area took a new size (its size message): keeps the client and view sizes and the
// frame buffer in step with it. A maximised window shows the picture at the largest size of its aspect ratio,
// centred; a normal window shows it over the whole client area.
// FIXME: the aspect-keeping resize of a normal window and full screen belong to the display-mode switches.
void OnMainWindowSized(uint32_t sizeKind, int32_t width, int32_t height);
