/*
 * Three script commands, in slots 109, 110 and 111, load an image-data table into a CG and
 * optionally show one entry, free the table, and store its entry count or one header value in a
 * script variable. Each command finds its CG through FindNamedCg and works on that CG's layer
 * record. ImageDataCommandRows hands the rows to the command table.
 */
#include "graphics/commands/image_data_commands.h"

#include <string>

#include "base/sjis.h"
#include "core/errors.h"
#include "graphics/commands/image_data.h"
#include "graphics/layer_record.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/flow_support.h"
#include "script/variables.h"

namespace {

constexpr uint8_t kSlotLoad = 109;
constexpr uint8_t kSlotFree = 110;
constexpr uint8_t kSlotInfo = 111;

constexpr cmd::TextArg kLoadCg = cmd::Text(kSlotLoad, "cg");
constexpr cmd::NumberArg kLoadNum = cmd::Number(kSlotLoad, "num");
constexpr cmd::TextArg kLoadFile = cmd::Text(kSlotLoad, "file");
constexpr cmd::NumberArg kLoadIndex = cmd::Number(kSlotLoad, "index");

constexpr cmd::TextArg kFreeCg = cmd::Text(kSlotFree, "cg");
constexpr cmd::NumberArg kFreeNum = cmd::Number(kSlotFree, "num");

constexpr cmd::TextArg kInfoCg = cmd::Text(kSlotInfo, "cg");
constexpr cmd::NumberArg kInfoNum = cmd::Number(kSlotInfo, "num");
constexpr cmd::RawArg kInfoVar = cmd::Raw(kSlotInfo, "var");
constexpr cmd::NumberArg kInfoCount = cmd::Number(kSlotInfo, "count");
constexpr cmd::NumberArg kInfoH1 = cmd::Number(kSlotInfo, "h1");
constexpr cmd::NumberArg kInfoH2 = cmd::Number(kSlotInfo, "h2");
constexpr cmd::NumberArg kInfoH3 = cmd::Number(kSlotInfo, "h3");

// Fatal report used when the resolved path has no layer record.
constexpr uint32_t kErrCgMissing = 101250;

// The CG that a command names (name, or name.num), or null after a report.
ObjectNode* FindNamedCg(uint8_t slot, const CommandArgs& args, cmd::TextArg nameArg, cmd::NumberArg numArg) {
  std::string name = args.Text(nameArg);
  if (args.Given(numArg)) name += "." + std::to_string(args.Int(numArg));
  std::string path;
  // A failed resolve returns null without any report from this function.
  if (ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindCg], false) < 0) return nullptr;
  ObjectNode* node = FindObjectNode(CgRoot(), path, 0);
  if (!LayerOf(node)) {
    ReportScriptErrorF(kErrCgMissing, true, CommandName(slot), path);
    return nullptr;
  }
  return node;
}

int32_t CmdLoadImageData() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotLoad, args) != 0) return -1;
  // Without a cg argument the command does nothing and succeeds.
  if (!args.Given(kLoadCg)) return 0;
  ObjectNode* node = FindNamedCg(kSlotLoad, args, kLoadCg, kLoadNum);
  if (!node) return -1;
  // The file name is lower-cased and its '/' turned into '\' before loading. A failed load returns
  // before the index is used, and when both are given the entry comes from the table just loaded.
  if (args.Given(kLoadFile)) {
    std::string file = ToLowerSjisCopy(args.Text(kLoadFile));
    ReplaceSjis(file, '/', '\\');
    if (LoadImageDataTable(node, file) != 0) return -1;
  }
  if (args.Given(kLoadIndex) && ShowImageDataEntry(node, args.Int(kLoadIndex)) != 0) return -1;
  return 0;
}

int32_t CmdFreeImageData() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotFree, args) != 0) return -1;
  ObjectNode* node = FindNamedCg(kSlotFree, args, kFreeCg, kFreeNum);
  if (!node) return -1;
  // FindNamedCg has already made sure the layer exists, so the record passed here is not null.
  FreeLayerDataTable(LayerOf(node));
  return 0;
}

int32_t CmdGetImageDataInfo() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotInfo, args) != 0) return -1;
  ObjectNode* node = FindNamedCg(kSlotInfo, args, kInfoCg, kInfoNum);
  if (!node) return -1;
  // Without a variable argument nothing is read and the command succeeds.
  if (!args.Given(kInfoVar)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kInfoVar, id, element)) return -1;
  const ImageDataRecord* table = LayerOf(node)->mImageData;
  // A CG without a table stores 0 whatever was asked.
  if (!table) return AfterStore(StoreVariableNumber(id, element, 0));
  // Only the first given of count, h1, h2 and h3 is answered; when none is given nothing is
  // stored.
  if (args.Given(kInfoCount)) return AfterStore(StoreVariableNumber(id, element, table->entryCount));
  if (args.Given(kInfoH1)) return AfterStore(StoreVariableNumber(id, element, table->headerValues[0]));
  if (args.Given(kInfoH2)) return AfterStore(StoreVariableNumber(id, element, table->headerValues[1]));
  if (args.Given(kInfoH3)) return AfterStore(StoreVariableNumber(id, element, table->headerValues[2]));
  return 0;
}

const CommandTableRow kRows[] = {
    {kSlotLoad, CmdLoadImageData, "CmdLoadImageData"},
    {kSlotFree, CmdFreeImageData, "CmdFreeImageData"},
    {kSlotInfo, CmdGetImageDataInfo, "CmdGetImageDataInfo"},
};

}  // namespace

std::span<const CommandTableRow> ImageDataCommandRows() { return kRows; }
