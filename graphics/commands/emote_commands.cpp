#include "graphics/commands/emote_commands.h"

#include <algorithm>
#include <string>

#include "graphics/emote.h"
#include "graphics/layer_record.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "script/arguments.h"
#include "script/variables.h"

namespace {

constexpr uint8_t kSlotEmote = 12;

constexpr cmd::TextArg kName = cmd::Text(kSlotEmote, "name");
constexpr cmd::NumberArg kNum = cmd::Number(kSlotEmote, "num");
constexpr cmd::NumberArg kF214 = cmd::Number(kSlotEmote, "f214");
constexpr cmd::NumberArg kF218 = cmd::Number(kSlotEmote, "f218");
constexpr cmd::NumberArg kF216 = cmd::Number(kSlotEmote, "f216");
constexpr cmd::NumberArg kOp235 = cmd::Number(kSlotEmote, "op235");
constexpr cmd::NumberArg kOp253 = cmd::Number(kSlotEmote, "op253");
constexpr cmd::TextArg kText = cmd::Text(kSlotEmote, "text");
constexpr cmd::NumberArg kTextMode = cmd::Number(kSlotEmote, "textmode");
constexpr cmd::NumberArg kTime = cmd::Number(kSlotEmote, "time");
constexpr cmd::RawArg kNames = cmd::Raw(kSlotEmote, "names");
constexpr cmd::RawArg kValues = cmd::Raw(kSlotEmote, "values");
constexpr cmd::NumberArg kCount = cmd::Number(kSlotEmote, "count");

constexpr int64_t kMaxPairs = 256;

// The variable a raw argument refers to when it is of the wanted kind (a string array, or a number array), else
// null; -1 after a report.
int ArrayOf(const CommandArgs& args, cmd::RawArg arg, bool strings, const ScriptVariable*& out) {
  out = nullptr;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(arg, id, element)) return -1;
  const ScriptVariable* v = Variable(id);
  if (!v) return 0;
  const bool fits = strings ? v->mType == 3 : (v->mType == 1 || v->mType == 2);
  if (fits) out = v;
  return 0;
}

// Step 7: the pairs of the two arrays go to the player, each moving over the transition time.
int SendPairs(const CommandArgs& args, EmotePlayer* player) {
  if (!args.Given(kNames) || !args.Given(kValues)) return 0;
  const ScriptVariable* names = nullptr;
  const ScriptVariable* values = nullptr;
  if (ArrayOf(args, kNames, true, names) != 0 || ArrayOf(args, kValues, false, values) != 0) return -1;
  if (!names || !values) return 0;
  int64_t count = args.Given(kCount) ? args.Int(kCount) : 0;
  count = std::min({count, names->mCount, values->mCount, kMaxPairs});
  const float time = static_cast<float>(args.Given(kTime) ? args.Int(kTime) : 0);
  const auto namesId = static_cast<uint32_t>(names - g_VariableTable);
  const auto valuesId = static_cast<uint32_t>(values - g_VariableTable);
  for (int64_t k = 0; k < count; ++k) {
    // A pair without a name ends the list.
    const char* name = GetVariableText(namesId, k);
    if (!name || !name[0]) break;
    const std::string utf8 = ShiftJisToUtf8(name, ElementTextLength(*names, k));
    SetEmoteVariable(player, utf8.c_str(), static_cast<float>(ReadElementAsFloat(valuesId, k)), 0.06f * time);
  }
  return 0;
}

}  // namespace

int32_t CmdEmote() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotEmote, args) != 0) return -1;
  std::string name = args.Text(kName);
  if (args.Given(kNum)) name += "." + std::to_string(args.Int(kNum));
  std::string path;
  if (ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindCg], false) < 0) return -1;
  LayerRecord* layer = LayerOf(FindObjectNode(CgRoot(), path, 2));
  // A missing object, a layer without a player: nothing to drive.
  if (!layer || !layer->mEmotePlayer) return 0;
  EmotePlayer* player = layer->mEmotePlayer;
  if (args.Given(kTextMode) && args.Given(kText)) {
    if (args.Int(kTextMode) == 1)
      SendEmoteText(player, args.Text(kText));
    else
      SendEmoteTextOp(player, args.Text(kText));
  }
  if (args.Given(kOp253) && args.Int(kOp253) == 1) EmoteCallOrd253(player);
  if (args.Given(kF214)) EmoteSetFloatOrd214(player, static_cast<float>(args.Int(kF214)));
  if (args.Given(kF218)) EmoteSetFloatOrd218(player, static_cast<float>(args.Int(kF218)));
  if (args.Given(kF216)) EmoteSetFloatOrd216(player, static_cast<float>(args.Int(kF216)));
  if (args.Given(kOp235)) {
    if (args.Int(kOp235) != 0)
      EmoteSetFloatsOrd235(player, static_cast<float>(args.Int(kOp235)));
    else
      CallEmoteHandleOp(player);
  }
  if (SendPairs(args, player) != 0) return -1;
  return 0;
}

namespace {
const CommandTableRow kRows[] = {
    {kSlotEmote, CmdEmote, "CmdEmote"},
};
}  // namespace

std::span<const CommandTableRow> EmoteCommandRows() { return kRows; }
