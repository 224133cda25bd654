// The desktop's own dialogs (save-file, folder and one-line text questions), run through zenity, or kdialog where
// only it is installed or the desktop is KDE. Texts are UTF-8 here; the callers convert.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plat {

enum class DialogKind { kSaveFile, kChooseFolder, kTextEntry };

struct DialogRequest {
  DialogKind kind = DialogKind::kTextEntry;
  std::string title;        // UTF-8
  std::string text;         // text entry: the text the field starts with
  std::string initialPath;  // save file: the proposed name; folder: where the browser starts (UTF-8 disk path)
  std::string filterName;   // save file: "PNG File"
  std::string filterGlob;   // save file: "*.png"
};

// The program that shows the dialogs: "zenity", "kdialog", or empty when neither is installed.
std::string DesktopDialogProgram();
// The argument vector that asks `program` for the request.
std::vector<std::string> DesktopDialogArguments(const std::string& program, const DialogRequest& request);
// Runs the request with the desktop's dialog program and waits, running `whileWaiting` meanwhile. True with the
// answer (UTF-8, the final line break removed) when the user confirmed; false when the user cancelled, there is
// no display, no dialog program, or the program failed (the reason goes to `why`).
bool RunDesktopDialog(const DialogRequest& request, std::string& answerUtf8, std::string* why = nullptr,
                      const std::function<void()>& whileWaiting = {});

}  // namespace plat
