/*
 * Two script commands, in slots 26 and 27, set and read the style of a font slot. Setting selects
 * the given slot (0 when none), updates each field named by an argument, and copies every change
 * into the global text record only while slot 0 is current. Each update is combined with the old
 * value by its value mode and clamped to the field's range, and slot 0 is selected again at the
 * end. Reading uses whichever slot is current, answers the first matching query into one variable,
 * and can also measure one character with that slot's size, height and flags.
 */
#include "graphics/commands/text_style_commands.h"

#include <algorithm>
#include <cstring>

#include "base/sjis.h"
#include "core/errors.h"
#include "graphics/font_list.h"
#include "graphics/text_draw.h"
#include "objects/value_mode.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/flow_support.h"
#include "script/message_text.h"
#include "script/script_errors.h"
#include "script/variables.h"

namespace {

constexpr uint8_t kSlotSet = 26;
constexpr uint8_t kSlotGet = 27;

constexpr cmd::NumberArg kSetSlot = cmd::Number(kSlotSet, "slot");
constexpr cmd::NumberArg kSetFace = cmd::Number(kSlotSet, "face");
constexpr cmd::TextArg kSetFaceName = cmd::Text(kSlotSet, "facename");
constexpr cmd::NumberArg kSetA7 = cmd::Number(kSlotSet, "a7");
constexpr cmd::NumberArg kSetColour = cmd::Number(kSlotSet, "color");
constexpr cmd::NumberArg kSetColour2 = cmd::Number(kSlotSet, "color2");
constexpr cmd::NumberArg kSetA3 = cmd::Number(kSlotSet, "a3");
constexpr cmd::NumberArg kSetA4 = cmd::Number(kSlotSet, "a4");
constexpr cmd::NumberArg kSetA6 = cmd::Number(kSlotSet, "a6");
constexpr cmd::NumberArg kSetA1 = cmd::Number(kSlotSet, "a1");
constexpr cmd::NumberArg kSetA2 = cmd::Number(kSlotSet, "a2");
constexpr cmd::NumberArg kSetA5 = cmd::Number(kSlotSet, "a5");

constexpr cmd::NumberArg kGetFace = cmd::Number(kSlotGet, "face");
constexpr cmd::NumberArg kGetFaceName = cmd::Number(kSlotGet, "facename");
constexpr cmd::NumberArg kGetA7 = cmd::Number(kSlotGet, "a7");
constexpr cmd::NumberArg kGetColour = cmd::Number(kSlotGet, "color");
constexpr cmd::NumberArg kGetColour2 = cmd::Number(kSlotGet, "color2");
constexpr cmd::NumberArg kGetA3 = cmd::Number(kSlotGet, "a3");
constexpr cmd::NumberArg kGetA4 = cmd::Number(kSlotGet, "a4");
constexpr cmd::NumberArg kGetA6 = cmd::Number(kSlotGet, "a6");
constexpr cmd::NumberArg kGetA1 = cmd::Number(kSlotGet, "a1");
constexpr cmd::NumberArg kGetA2 = cmd::Number(kSlotGet, "a2");
constexpr cmd::NumberArg kGetA5 = cmd::Number(kSlotGet, "a5");
constexpr cmd::NumberArg kGetFaceCount = cmd::Number(kSlotGet, "facecount");
constexpr cmd::NumberArg kGetZero = cmd::Number(kSlotGet, "zero");
constexpr cmd::NumberArg kGetScript = cmd::Number(kSlotGet, "script");
constexpr cmd::NumberArg kGetMeasure1 = cmd::Number(kSlotGet, "measure1");
constexpr cmd::NumberArg kGetMeasure2 = cmd::Number(kSlotGet, "measure2");
constexpr cmd::TextArg kGetText = cmd::Text(kSlotGet, "text");
constexpr cmd::RawArg kGetResult = cmd::Raw(kSlotGet, "var");

// A face number n (1-based) checked against the list: false after the report.
bool CheckFaceNumber(uint8_t slot, uint8_t argId, int64_t n) {
  if (n < 1) {
    ReportScriptErrorF(kErrArgBelowMinimum, true, CommandName(slot), CommandArgName(slot, argId), n, int64_t{1});
    return false;
  }
  if (n > GetFaceCount()) {
    ReportScriptErrorF(kErrFaceNumber, true, n, static_cast<int64_t>(GetFaceCount()));
    return false;
  }
  return true;
}

// The argument combined with a field by its value mode, kept inside low..high.
int64_t Combined(const CommandArgs& args, cmd::NumberArg a, int64_t current, int64_t low, int64_t high) {
  // The outer clamp keeps the stored value in low..high whatever the mode returns; a size result
  // of 300 is stored as 256.
  return std::clamp(ApplyValueModeClamped(args.Mode(a), current, args.Int(a), low, high), low, high);
}

int32_t CmdSetTextStyle() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotSet, args) != 0) return -1;
  SetFontSlot(args.Given(kSetSlot) ? static_cast<int32_t>(args.Int(kSetSlot)) : 0);
  // Only slot 0's changes also reach the text record, so restyling another slot leaves the current
  // text as it is.
  const bool first = g_CurrentFontSlot == 0;
  FontSlotStyle& s = g_FontSlotStyles[g_CurrentFontSlot];
  TextRecord& t = g_TextRecord;
  if (args.Given(kSetFace)) {
    const int64_t n = args.Int(kSetFace);
    if (!CheckFaceNumber(kSlotSet, kSetFace.id, n)) return -1;
    // Faces are stored 0-based, so face 1 is index 0.
    SetSlotFace(static_cast<int32_t>(n - 1));
  }
  // The name is applied after any face number, so when both are given the name is the last to act.
  if (args.Given(kSetFaceName)) SelectSlotFaceByName(args.Text(kSetFaceName));
  if (args.Given(kSetA7)) {
    // a7 is stored as given, cut to one byte, with no value mode and no range; 300 becomes 44.
    s.flags[2] = static_cast<uint8_t>(args.Int(kSetA7));
    if (first) t.attr7 = s.flags[2];
  }
  if (args.Given(kSetColour)) {
    // Both colours are kept within 24 bits, 0..0xFFFFFF.
    s.colour = static_cast<int32_t>(Combined(args, kSetColour, s.colour, 0, 0xFFFFFF));
    if (first) t.colour = s.colour;
  }
  if (args.Given(kSetColour2)) {
    s.colour2 = static_cast<int32_t>(Combined(args, kSetColour2, s.colour2, 0, 0xFFFFFF));
    if (first) t.colour2 = s.colour2;
  }
  if (args.Given(kSetA3)) {
    // a3 and a4 range over 0..8, a6 and a5 over 0..1, and a1 and a2 over 0..256.
    s.flags[0] = static_cast<uint8_t>(Combined(args, kSetA3, s.flags[0], 0, 8));
    if (first) t.attr3 = s.flags[0];
  }
  if (args.Given(kSetA4)) {
    s.flags[1] = static_cast<uint8_t>(Combined(args, kSetA4, s.flags[1], 0, 8));
    if (first) t.attr4 = s.flags[1];
  }
  if (args.Given(kSetA6)) {
    s.flags[3] = static_cast<uint8_t>(Combined(args, kSetA6, s.flags[3], 0, 1));
    if (first) t.attr6 = s.flags[3];
  }
  if (args.Given(kSetA1)) {
    s.size = static_cast<int32_t>(Combined(args, kSetA1, s.size, 0, 256));
    if (first) t.attr1 = s.size;
  }
  if (args.Given(kSetA2)) {
    s.height = static_cast<int32_t>(Combined(args, kSetA2, s.height, 0, 256));
    if (first) t.attr2 = s.height;
  }
  if (args.Given(kSetA5)) {
    s.styleValue = static_cast<uint8_t>(Combined(args, kSetA5, s.styleValue, 0, 1));
    if (first) t.attr5 = s.styleValue;
  }
  // Slot 0 is selected again, so later commands find slot 0 current.
  SetFontSlot(0);
  return 0;
}

// The first character of a text (one byte, or lead << 8 | trail); 0 for an empty text.
uint16_t FirstChar(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  if (!p[0]) return 0;
  if (IsSjisLead(p[0]) && p[1]) return static_cast<uint16_t>(p[0] << 8 | p[1]);
  return p[0];
}

int32_t CmdGetTextStyle() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotGet, args) != 0) return -1;
  // Without a variable argument nothing is read and the command succeeds.
  if (!args.Given(kGetResult)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kGetResult, id, element)) return -1;
  const FontSlotStyle& s = g_FontSlotStyles[g_CurrentFontSlot];
  auto number = [&](int64_t v) { return AfterStore(StoreVariableNumber(id, element, v)); };
  // Only the first character of the text is drawn; an empty text stores 0 and skips drawing.
  auto measure = [&](bool second) {
    const uint16_t ch = FirstChar(args.Text(kGetText));
    if (!ch) return number(0);
    int32_t width = 0, height = 0;
    DrawTextToDib(ch, s.size, s.height, s.styleValue != 0, s.flags[2], width, height);
    return number(second ? height : width);
  };
  // The face a face query names: position 0, else the current slot's face.
  auto faceNumber = [&](int64_t& n) {
    // Without a face argument, the current slot's 0-based face index plus 1 is checked.
    n = args.Given(kGetFace) ? args.Int(kGetFace) : GetSlotFaceIndex() + 1;
    return CheckFaceNumber(kSlotGet, kGetFace.id, n);
  };
  // The first given query wins in this order, so with both color and a1 given the colour is
  // stored.
  if (args.Given(kGetA7)) return number(s.flags[2]);
  if (args.Given(kGetColour)) return number(s.colour);
  if (args.Given(kGetColour2)) return number(s.colour2);
  if (args.Given(kGetA3)) return number(s.flags[0]);
  if (args.Given(kGetA4)) return number(s.flags[1]);
  if (args.Given(kGetA6)) return number(s.flags[3]);
  if (args.Given(kGetA1)) return number(s.size);
  if (args.Given(kGetA2)) return number(s.height);
  if (args.Given(kGetA5)) return number(s.styleValue);
  // facecount, facename and script answer only when their value is 1; any other value falls
  // through to the later tests.
  if (args.Given(kGetFaceCount) && args.Int(kGetFaceCount) == 1) return number(GetFaceCount());
  if (args.Given(kGetZero)) return number(0);
  if (args.Given(kGetMeasure1)) return measure(false);
  if (args.Given(kGetMeasure2)) return measure(true);
  if (args.Given(kGetFaceName) && args.Int(kGetFaceName) == 1) {
    int64_t n = 0;
    if (!faceNumber(n)) return -1;
    const char* name = GetFaceName(static_cast<int32_t>(n - 1));
    // The name's length comes from strlen, so the stored string stops at its first zero byte.
    return AfterStore(StoreVariableString(id, element, name, static_cast<uint32_t>(std::strlen(name))));
  }
  if (args.Given(kGetScript) && args.Int(kGetScript) == 1) {
    int64_t n = 0;
    if (!faceNumber(n)) return -1;
    return number(GetFaceScriptFlag(static_cast<int32_t>(n - 1)));
  }
  // When no query matches, 0 is stored.
  return number(0);
}

const CommandTableRow kRows[] = {
    {kSlotSet, CmdSetTextStyle, "CmdSetTextStyle"},
    {kSlotGet, CmdGetTextStyle, "CmdGetTextStyle"},
};

}  // namespace

std::span<const CommandTableRow> TextStyleCommandRows() { return kRows; }
