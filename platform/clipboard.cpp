/*
 * Bridges the engine's Shift-JIS text and the backend's UTF-8 clipboard, converting on each side.
 * A failed read leaves sjis as it was.
 */
#include "platform/clipboard.h"

#include "platform/backend.h"
#include "platform/text_convert.h"

namespace plat {

bool SetClipboardTextCp932(const std::string& sjis) { return GetBackend().SetClipboardUtf8(SjisToUtf8(sjis)); }

bool GetClipboardTextCp932(std::string& sjis) {
  std::string utf8;
  if (!GetBackend().GetClipboardUtf8(utf8)) return false;
  sjis = Utf8ToSjisLossy(utf8);
  return true;
}

}  // namespace plat
