// The input form: a modal one-line question drawn over window 0's picture (caption bar, label, field, OK button).
// While it is open the UI thread keeps pumping and painting, and nothing else of the game runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

struct WindowRecord;

struct InputDialogRequest {
  std::string caption;  // CP932
  std::string label;    // CP932
  std::string preset;   // CP932
  int64_t limit = 0;    // characters; 0 or less: none
};

constexpr size_t kInputAnswerMax = 4095;  // the answer's bytes (its buffer holds a terminator too)

// Runs the form until OK: 1 with the answer (CP932); -1 when a quit ends it (nothing answered) or window 0 has no
// window. On another thread than the UI thread the form runs on the UI thread while this one waits.
int RunInputDialog(const InputDialogRequest& request, std::string& answer);

// One message for the open form: true when the form took it (keys, typed text, clicks, the close box).
bool InputDialogProc(const plat::Msg& msg);
bool InputDialogOpen();
// The form's part of window 0's overlay.
void DrawInputDialogOverlay(WindowRecord& record);
// The message that carries a form over to the UI thread (window 0's procedure hands it to RunCarriedInputDialog).
constexpr uint32_t kInputDialogMessage = 0x0400 + 300;  // WM_USER + 300
void RunCarriedInputDialog();

// Where the panel and its parts are (client coordinates); false while closed. For tests.
struct InputDialogLayout {
  plat::ScreenRect panel, field, button;
};
bool GetInputDialogLayout(InputDialogLayout& layout);
// Called after each paint of the form (tests look at the screen then).
void SetInputDialogPaintObserver(void (*observer)());
