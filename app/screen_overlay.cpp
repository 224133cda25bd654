#include "app/screen_overlay.h"

#include "app/input_dialog.h"

void DrawScreenOverlays(WindowRecord& record) {
  DrawEditControlOverlay(record);
  DrawInputDialogOverlay(record);  // the form lies over everything
}
