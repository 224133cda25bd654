// The system clipboard for the engine's Shift-JIS text: converted to UTF-8 on the way out, and back on the way in
// with '?' for every character that code page 932 cannot hold (as the Windows text clipboard does).
#pragma once

#include <string>

namespace plat {

// False when the clipboard cannot be written.
bool SetClipboardTextCp932(const std::string& sjis);
// False when the clipboard holds no text.
bool GetClipboardTextCp932(std::string& sjis);

}  // namespace plat
