// Frame presentation: a window's composed frame reaches its client area, scaled to the view when the sizes
// differ. Presentation runs on the UI thread (the window's paint message); a request from another thread becomes
// a paint message.
// The frames come from core/window_frames.h.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/window_frames.h"

struct WindowRecord;

// 1 = bilinear presentation scaling, 0 = nearest neighbour (the settings' drawing modes 0 to 2 give 1, mode 3
// gives 0; giving up GPU drawing sets it to 1).
extern uint8_t g_SmoothScaling;

// What a paint sends to the screen: the whole frame (the client area lost what it showed: exposed, resized,
// activated), or only what changed since the last paint (a new composition of the same frame).
enum class PaintScope { kWhole, kChangedPart };

// The paint message: presents the window's frame as it was last composed (no new composition), or paints the
// client area black when the window has no frame. A paint of the changed part presents nothing when nothing
// changed. Off the UI thread it posts WM_PAINT instead.
void PresentWindow(WindowRecord& record, PaintScope scope = PaintScope::kWhole);
// Presents a frame (the caller holds the hand-over lock when the frame is a published one). UI thread.
void PresentFrame(WindowRecord& record, const WindowFrame& frame);
// Paints the client area black (a window with nothing to show); skipped while it is black already. Off the UI
// thread it posts WM_PAINT instead.
void PaintWindowBlack(WindowRecord& record);
// Drawing of our own over window 0's picture (the scripts' edit field, the input form): called on the UI thread
// after each presentation of window 0, which it may draw over with the backend's transfers. Null: none.
using PresentOverlay = void (*)(WindowRecord& record);
void SetPresentOverlay(PresentOverlay overlay);

// Forgets the window's presentation state and frees its view buffer (sub-windows); called when it is destroyed.
void ReleaseWindowPresentation(int index);

// Forgets every frame and presentation state (tests).
void ResetPresentationForTests();
