// Message boxes drawn by the program itself. Window systems draw their own boxes with fonts that may lack Japanese
// (X11 core fonts do), so the SDL backend shows a box of ours instead, in a child process of its own: the box may
// be asked for from any thread, before any window exists or while the UI thread waits in a modal loop, and only
// the child's own UI thread touches its window.
//
// The child is this program again, started with kMessageBoxSwitch as its first argument; the box is passed as
// separate arguments (never through a shell) and the chosen id comes back on the child's standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace plat {

// The first argument that makes the program a message box.
inline constexpr char kMessageBoxSwitch[] = "--qvrun-message-box";

enum class MessageBoxIcon : int { kNone = 0, kInformation = 1, kWarning = 2, kError = 3, kQuestion = 4 };

struct MessageBoxButton {
  int id = 0;
  std::string label;   // UTF-8
  char accessKey = 0;  // a letter that presses the button ('Y'), or 0
};

// One box as drawn: the caption (the window's title), text, icon, buttons left to right, the button Enter presses
// at first, and the answer of Escape and of the window's close box.
struct MessageBoxContent {
  std::string caption;
  std::string text;
  MessageBoxIcon icon = MessageBoxIcon::kNone;
  std::vector<MessageBoxButton> buttons;
  int defaultIndex = 0;
  int escapeId = IDOK;
};

constexpr size_t kMaxMessageBoxButtons = 4;
// Longer texts are cut before they are passed on (the box shows far less).
constexpr size_t kMaxMessageBoxText = 64 * 1024;

MessageBoxContent MessageBoxContentFor(const MessageBoxRequest& request);
MessageBoxContent ErrorDialogContentFor(const ErrorDialogRequest& request);

// What the user did in the box.
struct MessageBoxAction {
  enum Kind { kClick, kEnter, kEscape, kClose, kAccessKey } kind = kEnter;
  int button = 0;  // kClick: the button's index; kEnter: the focused button's index
  char key = 0;    // kAccessKey: the letter (either case)
};
// The answer of the action, or -1 when it answers nothing (a click beside the buttons, a key no button has).
int MessageBoxAnswer(const MessageBoxContent& box, const MessageBoxAction& action);

// The child's arguments after the switch, and back. Parsing refuses anything malformed.
std::vector<std::string> MessageBoxArguments(const MessageBoxContent& box);
bool ParseMessageBoxArguments(const std::vector<std::string>& args, MessageBoxContent& box);
// The line the child prints, and the answer read from what it printed (false when there is no valid answer).
std::string MessageBoxAnswerLine(int id);
bool ParseMessageBoxAnswer(const std::string& output, const MessageBoxContent& box, int& id);

// Shows the box in a child process and waits for it. False when the child could not start or gave no valid answer
// (no display, a crash), so that the caller can fall back to another box; a child ended by SIGTERM, SIGHUP or SIGINT
// answers as the box's close box. `owner` is the window system's id of the
// game window the box belongs to (0: none): the box is made a dialog of it, kept above it and given the focus. The
// child takes it as the argument after the switch.
bool RunMessageBoxProcess(const MessageBoxContent& box, int& answer, const std::function<void()>& whileWaiting = {},
                          unsigned long owner = 0);
// The program started as the child (empty: this program itself). Tests point it elsewhere.
void SetMessageBoxProgramForTests(const std::string& path);

// The child's side: shows the box given by the arguments (argv[1] is the switch) and prints the answer. Its exit
// status: 0 when answered, else non-zero (bad arguments, no display).
int RunMessageBoxChild(int argc, char** argv);

}  // namespace plat
