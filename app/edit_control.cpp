// A field that only keeps its text: enough for the scripts' calls until the drawn field exists.
#include "app/edit_control.h"

namespace {

std::string g_editText;

}  // namespace

int CreateEditControl(const std::string& text, int32_t, int32_t, int32_t, int32_t) {
  g_editText = text;
  return 0;
}

void CloseEditControl() { g_editText.clear(); }

void SetEditControlText(const std::string& text) { g_editText = text; }

std::string GetEditControlText() { return g_editText; }

void SetEditControlFocus(bool) {}
