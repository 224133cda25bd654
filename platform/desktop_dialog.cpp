/*
 * Shows the desktop's save-file, folder and text-entry dialogs by running an outside program and
 * reading what it prints. RunDesktopDialog first needs a display, then lets DesktopDialogProgram
 * pick zenity or kdialog, has DesktopDialogArguments build that program's command line, runs it
 * and keeps the first line of its output as the answer.
 */
#include "platform/desktop_dialog.h"

#include <cstdlib>

#include "platform/process.h"

namespace plat {
namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool DesktopIsKde() {
  const char* d = std::getenv("XDG_CURRENT_DESKTOP");
  // A substring match, so a list such as "KDE:Plasma" also counts; KDE_FULL_SESSION set to
  // anything non-empty counts as well.
  return (d && std::string(d).find("KDE") != std::string::npos) || EnvSet("KDE_FULL_SESSION");
}

}  // namespace

std::string DesktopDialogProgram() {
  const bool zenity = ProgramInPath("zenity");
  const bool kdialog = ProgramInPath("kdialog");
  // With both installed, kdialog wins only on KDE; on any other desktop zenity is used, and
  // kdialog only when zenity is missing.
  if (kdialog && (!zenity || DesktopIsKde())) return "kdialog";
  if (zenity) return "zenity";
  return {};
}

std::vector<std::string> DesktopDialogArguments(const std::string& program, const DialogRequest& r) {
  std::vector<std::string> a{program};
  if (program == "kdialog") {
    switch (r.kind) {
      case DialogKind::kSaveFile:
        // The last argument is kdialog's filter, e.g. "PNG File (*.png)" from filterName "PNG
        // File" and filterGlob "*.png".
        a.insert(a.end(),
                 {"--title", r.title, "--getsavefilename", r.initialPath, r.filterName + " (" + r.filterGlob + ")"});
        break;
      case DialogKind::kChooseFolder:
        a.insert(a.end(), {"--title", r.title, "--getexistingdirectory", r.initialPath});
        break;
      // The empty string is the input box's label, so only the title and the starting text show.
      case DialogKind::kTextEntry: a.insert(a.end(), {"--title", r.title, "--inputbox", "", r.text}); break;
    }
    return a;
  }
  switch (r.kind) {
    case DialogKind::kSaveFile:
      // A save dialog takes new names and asks before an existing file is replaced.
      a.insert(a.end(), {"--file-selection", "--save", "--confirm-overwrite", "--title=" + r.title,
                         "--file-filter=" + r.filterName + " | " + r.filterGlob});
      if (!r.initialPath.empty()) a.push_back("--filename=" + r.initialPath);
      break;
    case DialogKind::kChooseFolder:
      a.insert(a.end(), {"--file-selection", "--directory", "--title=" + r.title});
      // The trailing slash makes the path name the folder to start in, e.g. "/home/p" becomes
      // "--filename=/home/p/".
      if (!r.initialPath.empty()) a.push_back("--filename=" + r.initialPath + "/");
      break;
    case DialogKind::kTextEntry:
      a.insert(a.end(), {"--entry", "--title=" + r.title, "--text=", "--entry-text=" + r.text});
      break;
  }
  return a;
}

bool RunDesktopDialog(const DialogRequest& request, std::string& answerUtf8, std::string* why,
                      const std::function<void()>& whileWaiting) {
  answerUtf8.clear();
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  // Without either display variable no window can appear, so no program is started.
  if (!EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) return fail("there is no display");
  const std::string program = DesktopDialogProgram();
  if (program.empty()) return fail("neither zenity nor kdialog is installed");
  std::string out;
  int code = 0;
  if (!RunProgramForOutput(DesktopDialogArguments(program, request), out, code, whileWaiting))
    return fail(program + " could not be started");
  // A cancel also ends with a non-zero code, so a cancelled dialog fails here too.
  if (code != 0) return fail(program + " ended with " + std::to_string(code));
  // One answer line; the dialog programs end it with a line break.
  const size_t end = out.find('\n');
  if (end != std::string::npos) out.resize(end);
  // Drops a carriage return left before the line break, e.g. "name\r\n" gives "name".
  if (!out.empty() && out.back() == '\r') out.pop_back();
  answerUtf8 = out;
  return true;
}

}  // namespace plat
