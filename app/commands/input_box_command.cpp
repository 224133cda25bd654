/*
 * Carries out the slot-10 question command. CmdInputBox reads the slot's arguments and shows the
 * cursor. It then runs either InputForm, a text entry through RunInputDialog, or MessageForm, a
 * platform message box, and stamps the frame time afterwards. Both forms report the answer through
 * StoreCode into the optional code variable, and the input form also stores the typed text into
 * the answer variable. g_MessageBoxOpen is 1 only while the message box call runs.
 */
#include "app/commands/input_box_command.h"

#include <string>

#include "app/input_dialog.h"
#include "app/reset_for_tests.h"
#include "core/frame_state.h"
#include "graphics/commands/cursor_commands.h"
#include "platform/backend.h"
#include "platform/sync.h"
#include "platform/text_convert.h"
#include "script/arguments.h"
#include "script/command_defs.h"
#include "script/flow_support.h"
#include "script/variables.h"

uint8_t g_MessageBoxOpen = 0;
// Ties g_MessageBoxOpen to the app's start values from reset_for_tests.
const StartValues kStart(AppStartValues(), g_MessageBoxOpen);

namespace {

constexpr uint8_t kSlot = 10;
constexpr cmd::TextArg kCaption = cmd::Text(kSlot, "caption");
constexpr cmd::TextArg kText = cmd::Text(kSlot, "text");
constexpr cmd::TextArg kPreset = cmd::Text(kSlot, "preset");
constexpr cmd::RawArg kAnswer = cmd::Raw(kSlot, "answer");
constexpr cmd::RawArg kCode = cmd::Raw(kSlot, "code");
constexpr cmd::NumberArg kOkCancel = cmd::Number(kSlot, "okcancel");
constexpr cmd::NumberArg kYesNo = cmd::Number(kSlot, "yesno");
constexpr cmd::NumberArg kYesNoCancel = cmd::Number(kSlot, "yesnocancel");
constexpr cmd::NumberArg kInput = cmd::Number(kSlot, "input");
constexpr cmd::NumberArg kLimit = cmd::Number(kSlot, "limit");
constexpr cmd::NumberArg kDefault = cmd::Number(kSlot, "default");
constexpr cmd::NumberArg kIcon = cmd::Number(kSlot, "icon");
constexpr cmd::NumberArg kSkip = cmd::Number(kSlot, "skip");

// The answer code straight into the element (an integer or a double); a string variable is an error.
int32_t StoreCode(const CommandArgs& args, int64_t code) {
  // Returns 0 when there is no code argument and -1 when it is not a usable reference; otherwise
  // it returns whatever AfterStore makes of the store.
  if (!args.Given(kCode)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kCode, id, element)) return -1;
  return AfterStore(StoreVariableNumber(id, element, code));
}

// Later checks override earlier ones, so when several are given yesnocancel wins, then yesno, then
// okcancel. When none is given the box has a single OK button.
uint32_t ButtonsOf(const CommandArgs& args) {
  uint32_t buttons = plat::MB_OK;
  if (args.Given(kOkCancel)) buttons = plat::MB_OKCANCEL;
  if (args.Given(kYesNo)) buttons = plat::MB_YESNO;
  if (args.Given(kYesNoCancel)) buttons = plat::MB_YESNOCANCEL;
  return buttons;
}

int32_t MessageForm(const CommandArgs& args) {
  const uint32_t buttons = ButtonsOf(args);
  uint32_t flags = buttons;
  // How many buttons the box has: 1 for OK, 3 for yes/no/cancel, and 2 for the other two sets.
  const int shown = buttons == plat::MB_OK ? 1 : buttons == plat::MB_YESNOCANCEL ? 3 : 2;
  if (args.Given(kDefault)) {
    // A default button past those shown is the first.
    const int64_t d = args.Int(kDefault);
    if (d == 2 && shown >= 2) flags |= plat::MB_DEFBUTTON2;
    if (d == 3 && shown >= 3) flags |= plat::MB_DEFBUTTON3;
  }
  if (args.Given(kIcon)) {
    // Icon values 1 to 4 pick information, question, warning and error. Any other value leaves the
    // box without an icon flag.
    switch (args.Int(kIcon)) {
      case 1: flags |= plat::MB_ICONINFORMATION; break;
      case 2: flags |= plat::MB_ICONQUESTION; break;
      case 3: flags |= plat::MB_ICONWARNING; break;
      case 4: flags |= plat::MB_ICONERROR; break;
      default: break;
    }
  }
  const std::string caption = plat::SjisToUtf8(args.Given(kCaption) ? args.Text(kCaption) : "");
  const std::string text = plat::SjisToUtf8(args.Given(kText) ? args.Text(kText) : "");
  // Reads 1 exactly while ShowMessageBoxUtf8 runs, and 0 again once it returns.
  g_MessageBoxOpen = 1;
  const int answer = plat::ShowMessageBoxUtf8(caption, text, flags);
  g_MessageBoxOpen = 0;
  int64_t code = 1;
  switch (answer) {
    case plat::IDOK:
    case plat::IDYES: code = 1; break;
    case plat::IDNO: code = 2; break;
    // Cancel is the third button of yes/no/cancel and the second of ok/cancel, so it maps to 3 or
    // 2. An answer not listed keeps code 1.
    case plat::IDCANCEL: code = buttons == plat::MB_YESNOCANCEL ? 3 : 2; break;
    default: break;
  }
  return StoreCode(args, code);
}

int32_t InputForm(const CommandArgs& args) {
  InputDialogRequest request;
  if (args.Given(kCaption)) request.caption = args.Text(kCaption);
  if (args.Given(kText)) request.label = args.Text(kText);
  if (args.Given(kPreset)) request.preset = args.Text(kPreset);
  // Fields not given keep the defaults InputDialogRequest starts with. The texts are passed on in
  // Shift-JIS, with no UTF-8 conversion as in the message form.
  if (args.Given(kLimit)) request.limit = args.Int(kLimit);
  std::string answer;
  // Any result but 1 is an error and stores nothing. On success the code is always 1 and is
  // written before the answer, and a failed code store stops the answer store.
  if (RunInputDialog(request, answer) != 1) return -1;
  if (StoreCode(args, 1) != 0) return -1;
  if (!args.Given(kAnswer)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kAnswer, id, element)) return -1;
  return AfterStore(StoreVariableString(id, element, answer.c_str(), static_cast<uint32_t>(answer.size())));
}

int32_t CmdInputBox() {
  CommandArgs args;
  if (FetchCommandArgs(kSlot, args) != 0) return -1;
  // The skip switch ends the command before the cursor is touched or anything is shown.
  if (args.Given(kSkip)) return 0;
  // The player needs the cursor for either form.
  RequestCursorShow();
  ApplyCursorRequest();
  // The input switch decides the form. The button, default and icon arguments matter only to the
  // message form.
  const int32_t result = args.Given(kInput) ? InputForm(args) : MessageForm(args);
  // The time the question was open is not the frame's lateness.
  StampFrameTime();
  return result;
}

const CommandTableRow kRows[] = {
    {kSlot, CmdInputBox, "CmdInputBox"},
};

}  // namespace

std::span<const CommandTableRow> InputBoxCommandRows() { return kRows; }
