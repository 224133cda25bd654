#include "platform/message_box.h"

#include <charconv>
#include <climits>
#include <csignal>

#include "platform/end_signals.h"
#include "platform/process.h"
#include "platform/reset_for_tests.h"

namespace plat {
namespace {

std::string g_programForTests;
const StartValues kStart(PlatformStartValues(), g_programForTests);

// A whole decimal number in [lo, hi]; nothing else may follow.
bool ParseInt(const std::string& s, int lo, int hi, int& out) {
  int v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (s.empty() || ec != std::errc() || p != end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// The text cut to `limit` bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& s, size_t limit) {
  if (s.size() <= limit) return s;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

MessageBoxContent MessageBoxContentFor(const MessageBoxRequest& request) {
  MessageBoxContent box;
  box.caption = request.caption.empty() ? "qvrun" : request.caption;
  box.text = request.text;
  const uint32_t kind = request.flags & 0xF;
  if (kind == MB_YESNO || kind == MB_YESNOCANCEL) {
    box.buttons = {{IDYES, "Yes", 'Y'}, {IDNO, "No", 'N'}};
    if (kind == MB_YESNOCANCEL) box.buttons.push_back({IDCANCEL, "Cancel", 0});
  } else if (kind == MB_OKCANCEL) {
    box.buttons = {{IDOK, "OK", 0}, {IDCANCEL, "Cancel", 0}};
  } else {
    box.buttons = {{IDOK, "OK", 0}};
  }
  // Closing a box that has no Cancel button answers its own way: No for Yes/No, OK for a lone OK.
  box.escapeId = kind == MB_YESNO ? IDNO : (box.buttons.size() == 1 ? IDOK : IDCANCEL);
  const uint32_t def = request.flags & (MB_DEFBUTTON2 | MB_DEFBUTTON3);
  box.defaultIndex = def == MB_DEFBUTTON2 ? 1 : def == MB_DEFBUTTON3 ? 2 : 0;
  if (box.defaultIndex >= static_cast<int>(box.buttons.size())) box.defaultIndex = 0;
  const uint32_t icon = request.flags & 0xF0;
  box.icon = icon == MB_ICONERROR      ? MessageBoxIcon::kError
             : icon == MB_ICONWARNING  ? MessageBoxIcon::kWarning
             : icon == MB_ICONQUESTION ? MessageBoxIcon::kQuestion
             : icon != 0               ? MessageBoxIcon::kInformation
                                       : MessageBoxIcon::kNone;
  return box;
}

MessageBoxContent ErrorDialogContentFor(const ErrorDialogRequest& request) {
  MessageBoxContent box;
  box.caption = request.caption.empty() ? "qvrun" : request.caption;
  box.text = request.text;
  box.icon = MessageBoxIcon::kError;
  if (request.hasEditButton && request.editEnabled)
    box.buttons = {{kErrorDialogEdit, "編集(E)", 'E'}, {kErrorDialogExit, "終了(X)", 'X'}};
  else
    box.buttons = {{kErrorDialogExit, "終了(X)", 'X'}};
  box.defaultIndex = 0;
  box.escapeId = kErrorDialogExit;
  return box;
}

int MessageBoxAnswer(const MessageBoxContent& box, const MessageBoxAction& action) {
  const int count = static_cast<int>(box.buttons.size());
  switch (action.kind) {
    case MessageBoxAction::kClick:
    case MessageBoxAction::kEnter:
      return action.button >= 0 && action.button < count ? box.buttons[action.button].id : -1;
    case MessageBoxAction::kEscape:
    case MessageBoxAction::kClose: return box.escapeId;
    case MessageBoxAction::kAccessKey: {
      const char k = action.key >= 'a' && action.key <= 'z' ? static_cast<char>(action.key - 'a' + 'A') : action.key;
      for (const MessageBoxButton& b : box.buttons)
        if (k != 0 && b.accessKey == k) return b.id;
      return -1;
    }
  }
  return -1;
}

// caption, text, icon, default index, Escape answer, then id, label and access key of each button.
std::vector<std::string> MessageBoxArguments(const MessageBoxContent& box) {
  std::vector<std::string> a = {box.caption, CutUtf8(box.text, kMaxMessageBoxText),
                                std::to_string(static_cast<int>(box.icon)), std::to_string(box.defaultIndex),
                                std::to_string(box.escapeId)};
  for (const MessageBoxButton& b : box.buttons) {
    a.push_back(std::to_string(b.id));
    a.push_back(b.label);
    a.push_back(b.accessKey ? std::string(1, b.accessKey) : std::string());
  }
  return a;
}

bool ParseMessageBoxArguments(const std::vector<std::string>& args, MessageBoxContent& box) {
  constexpr size_t kFixed = 5;
  if (args.size() < kFixed + 3 || (args.size() - kFixed) % 3 != 0) return false;
  const size_t count = (args.size() - kFixed) / 3;
  if (count > kMaxMessageBoxButtons) return false;
  MessageBoxContent s;
  s.caption = args[0];
  s.text = CutUtf8(args[1], kMaxMessageBoxText);
  int icon = 0;
  if (!ParseInt(args[2], 0, static_cast<int>(MessageBoxIcon::kQuestion), icon)) return false;
  s.icon = static_cast<MessageBoxIcon>(icon);
  if (!ParseInt(args[3], 0, static_cast<int>(count) - 1, s.defaultIndex)) return false;
  if (!ParseInt(args[4], INT_MIN, INT_MAX, s.escapeId)) return false;
  for (size_t i = 0; i < count; ++i) {
    MessageBoxButton b;
    if (!ParseInt(args[kFixed + i * 3], INT_MIN, INT_MAX, b.id)) return false;
    b.label = args[kFixed + i * 3 + 1];
    const std::string& key = args[kFixed + i * 3 + 2];
    if (key.size() > 1) return false;
    b.accessKey = key.empty() ? 0 : key[0];
    s.buttons.push_back(std::move(b));
  }
  box = std::move(s);
  return true;
}

std::string MessageBoxAnswerLine(int id) { return "answer " + std::to_string(id) + "\n"; }

bool ParseMessageBoxAnswer(const std::string& output, const MessageBoxContent& box, int& id) {
  // Only a whole line counts, and only an answer the box can give.
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short is no answer
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    int v = 0;
    if (line.rfind("answer ", 0) != 0 || !ParseInt(line.substr(7), INT_MIN, INT_MAX, v)) continue;
    bool known = v == box.escapeId;
    for (const MessageBoxButton& b : box.buttons) known = known || b.id == v;
    if (!known) continue;
    id = v;
    return true;
  }
  return false;
}

void SetMessageBoxProgramForTests(const std::string& path) { g_programForTests = path; }

bool RunMessageBoxProcess(const MessageBoxContent& box, int& answer, const std::function<void()>& whileWaiting,
                          unsigned long owner) {
  // The running program itself, even when its file has been replaced or removed since it started.
  const std::string program = g_programForTests.empty() ? std::string("/proc/self/exe") : g_programForTests;
  // posix_spawnp would look a bare name up in PATH: only a path is ever started.
  if (program.empty() || program.find('/') == std::string::npos) return false;
  std::vector<std::string> argv = {program, kMessageBoxSwitch, std::to_string(owner)};
  for (std::string& a : MessageBoxArguments(box)) argv.push_back(std::move(a));
  std::string output;
  int exitCode = 0;
  // The box stays while the program shuts down: a fatal error is told after the abort flag rose.
  if (!RunProgramForOutput(argv, output, exitCode, whileWaiting, 4096, false)) return false;
  // The answer counts whatever the exit status: it was given before the child ended.
  if (ParseMessageBoxAnswer(output, box, answer)) return true;
  // A box ended by a signal that asks programs to end (Ctrl+C reaches the whole job, a logout every program of the
  // session) was closed on purpose: it answers as its close box, and no other box asks again.
  if (exitCode == 128 + SIGTERM || exitCode == 128 + SIGHUP || exitCode == 128 + SIGINT || EndSignalReceived()) {
    answer = box.escapeId;
    return true;
  }
  return false;
}

}  // namespace plat
