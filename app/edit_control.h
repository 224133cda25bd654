#pragma once

#include <cstdint>
#include <string>

// The scripts' one-line edit field over window 0. Called from the script side; the field lives on the UI thread.
// Texts are CP932.
int CreateEditControl(const std::string& text, int32_t x, int32_t y, int32_t width, int32_t height);
void CloseEditControl();
void SetEditControlText(const std::string& text);
std::string GetEditControlText();
void SetEditControlFocus(bool focused);
