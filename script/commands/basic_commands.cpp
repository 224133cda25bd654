// Small commands of the script engine itself: the slots that do nothing, the commands that only evaluate their
// arguments, the engine options and the input switches.
#include "core/frame_state.h"
#include "script/arguments.h"
#include "script/command_table.h"
#include "script/engine_options.h"
#include "script/reset_for_tests.h"
#include "script/scheduler.h"

// One byte per option, all 0 until InitEngineOptions runs.
uint8_t g_EngineOptions[kEngineOptionCount] = {};
const StartValues kStart(ScriptStartValues(), g_EngineOptions);

void InitEngineOptions() {
  // Options 0 to 127 and the three listed after them start at 1, and every other option stays 0.
  for (int i = 0; i < 128; ++i) g_EngineOptions[i] = 1;
  g_EngineOptions[174] = g_EngineOptions[175] = g_EngineOptions[186] = 1;
}

namespace {

// Commands that evaluate (and range-check) their arguments and do nothing else.
int32_t CmdEvalArgsOnly() {
  CommandArgs args;
  // Uses the running command's code, so one handler serves every slot listed for it below.
  return FetchCommandArgs(CurrentCommandCode(), args) != 0 ? -1 : 0;
}

// Returns 0 without fetching arguments, unlike CmdEvalArgsOnly.
int32_t CmdNoOperation51() { return 0; }

// optN sets option byte N.
constexpr cmd::NumberArg kFirstOption = cmd::Number(qbn::kSlotSetEngineOptions, "opt1");

int32_t CmdSetEngineOptions() {
  CommandArgs args;
  if (FetchCommandArgs(qbn::kSlotSetEngineOptions, args) != 0) return -1;
  // Walks every argument id from opt1's up to the last id, so id kFirstOption.id + k writes byte k
  // + 1. Example: the id two above opt1's writes g_EngineOptions[3]. Values are cut to one byte.
  for (int id = kFirstOption.id; id < qbn::kMaxArgumentIds; ++id) {
    const uint8_t optionId = static_cast<uint8_t>(id);
    if (args.GivenId(optionId)) g_EngineOptions[id - kFirstOption.id + 1] = static_cast<uint8_t>(args.IntId(optionId));
  }
  return 0;
}

constexpr cmd::NumberArg kKeyboard = cmd::Number(qbn::kSlotInputSwitches, "keyboard");
constexpr cmd::NumberArg kJoystick = cmd::Number(qbn::kSlotInputSwitches, "joystick");
constexpr cmd::NumberArg kMouse = cmd::Number(qbn::kSlotInputSwitches, "mouse");

int32_t CmdSetInputSwitches() {
  CommandArgs args;
  if (FetchCommandArgs(qbn::kSlotInputSwitches, args) != 0) return -1;
  // Each switch changes only when given, and its value is cut to one byte.
  if (args.Given(kKeyboard)) g_KeyboardInputOn = static_cast<uint8_t>(args.Int(kKeyboard));
  if (args.Given(kJoystick)) g_JoystickInputOn = static_cast<uint8_t>(args.Int(kJoystick));
  if (args.Given(kMouse)) {
    uint8_t before = g_MouseInputOn;
    uint8_t now = static_cast<uint8_t>(args.Int(kMouse));
    // Only a change between exactly 1 and 0 touches the cursor: turning the mouse off sets request
    // 2 and hides the cursor, and turning it on sets request 1 and shows it. Other values change
    // only the switch.
    if (before == 1 && now == 0) {
      g_CursorRequest = 2;
      g_CursorShown = 0;
    } else if (before == 0 && now == 1) {
      g_CursorRequest = 1;
      g_CursorShown = 1;
    }
    g_MouseInputOn = now;
  }
  return 0;
}

// The CmdEvalArgsOnly rows carry their slot in the name, so CommandHandlerName can tell them
// apart.
const CommandTableRow kRows[] = {
    {0, DoNothing, "DoNothing"},
    {9, DoNothing, "DoNothing"},
    {77, DoNothing, "DoNothing"},
    {80, DoNothing, "DoNothing"},
    {82, DoNothing, "DoNothing"},
    {83, DoNothing, "DoNothing"},
    {84, DoNothing, "DoNothing"},
    {14, CmdSetEngineOptions, "CmdSetEngineOptions"},
    {15, CmdEvalArgsOnly, "CmdEvalArgsOnly15"},
    {49, CmdSetInputSwitches, "CmdSetInputSwitches"},
    {51, CmdNoOperation51, "CmdNoOperation51"},
    {66, CmdEvalArgsOnly, "CmdEvalArgsOnly66"},
    {67, CmdEvalArgsOnly, "CmdEvalArgsOnly67"},
    {68, CmdEvalArgsOnly, "CmdEvalArgsOnly68"},
    {73, CmdEvalArgsOnly, "CmdEvalArgsOnly73"},
    {74, CmdEvalArgsOnly, "CmdEvalArgsOnly74"},
    {75, CmdEvalArgsOnly, "CmdEvalArgsOnly75"},
    {76, CmdEvalArgsOnly, "CmdEvalArgsOnly76"},
    {78, CmdEvalArgsOnly, "CmdEvalArgsOnly78"},
    {88, CmdEvalArgsOnly, "CmdEvalArgsOnly88"},
    {99, CmdEvalArgsOnly, "CmdEvalArgsOnly99"},
    {101, CmdEvalArgsOnly, "CmdEvalArgsOnly101"},
};

}  // namespace

// ScriptCommandFamilies lists these rows under "basic".
std::span<const CommandTableRow> BasicCommandRows() { return kRows; }
