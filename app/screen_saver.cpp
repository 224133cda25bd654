/*
 * Decides from the word count and the first argument's switch letter whether the run ends at once
 * (preview, password, settings or no switch) or the game starts, showing the information box for
 * the settings cases.
 */
#include "app/screen_saver.h"

#include "core/errors.h"

namespace {

// The switch letter of an argument such as "/p", "-P" or "/c:1234", or 0.
char SwitchLetter(const std::string& arg) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return 0;
  const char c = arg[1];
  // Adding 32 lowers an ASCII capital, so "-P" and "/p" match alike.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

void ShowScreenSaverInfo() { ShowMessageBox("情報", "スクリーンセーバー\n\nVersion 1.00"); }

}  // namespace

int RunScreenSaverSwitches(const std::vector<std::string>& words) {
  if (words.size() == 3) {
    const char c = SwitchLetter(words[1]);
    if (c == 'p' || c == 'a') return -1;
  }
  if (words.size() == 2 && SwitchLetter(words[1]) == 'c') {
    ShowScreenSaverInfo();
    return -1;
  }
  if (words.size() <= 1) {
    ShowScreenSaverInfo();
    return -1;
  }
  return 0;
}
