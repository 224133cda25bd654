// Our own controls over window 0's picture: the scripts' edit field and the input form. Presentation draws them
// after each picture of window 0; the window procedure gives them the keys and typed text they take.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct WindowRecord;

// The presentation overlay of window 0 (installed at start-up).
void DrawScreenOverlays(WindowRecord& record);

// The edit field's part: draws it when open; takes a message of window 0 meant for it (keys, typed text, the
// pre-edit while it has the focus; a click on it gives it the focus). True when taken.
void DrawEditControlOverlay(WindowRecord& record);
bool EditControlTakesMessage(uint32_t message, uint64_t wParam, int64_t lParam);
// Where the field is (client coordinates of window 0); false when none is open. For tests and the input method.
bool EditControlClientRect(plat::ScreenRect& rect);
