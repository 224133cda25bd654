// The CG processing command (slot 2): one operation on a source CG, its result in the source or in a destination
// CG: resizes, rotations, image effects, composition, crops and canvas changes, swaps and text.
#include "graphics/commands/cg_process_command.h"

#include <algorithm>
#include <string>

#include "base/checked_int.h"
#include "base/sjis.h"
#include "core/debug_log.h"
#include "core/entries.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "graphics/cg_compose.h"
#include "graphics/cg_effects.h"
#include "graphics/cg_transforms.h"
#include "graphics/dirty_regions.h"
#include "graphics/font_list.h"
#include "graphics/gpu_renderer.h"
#include "graphics/text_draw.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/expression.h"
#include "script/script_errors.h"

namespace {

constexpr uint8_t kSlot = 2;

constexpr cmd::TextArg kSrc = cmd::Text(kSlot, "src");
constexpr cmd::TextArg kDst[3] = {cmd::Text(kSlot, "dst"), cmd::Text(kSlot, "dst2"), cmd::Text(kSlot, "dst3")};
constexpr cmd::NumberArg kSrcNum = cmd::Number(kSlot, "srcnum");
constexpr cmd::NumberArg kDstNum[3] = {cmd::Number(kSlot, "dstnum"), cmd::Number(kSlot, "dst2num"),
                                       cmd::Number(kSlot, "dst3num")};
constexpr cmd::RawArg kLevel = cmd::Raw(kSlot, "level");
constexpr cmd::RawArg kValue2 = cmd::Raw(kSlot, "value2");
constexpr cmd::TextArg kText = cmd::Text(kSlot, "text");
constexpr cmd::NumberArg kX1 = cmd::Number(kSlot, "x1");
constexpr cmd::NumberArg kY1 = cmd::Number(kSlot, "y1");
constexpr cmd::NumberArg kX2 = cmd::Number(kSlot, "x2");
constexpr cmd::NumberArg kY2 = cmd::Number(kSlot, "y2");
constexpr cmd::NumberArg kW = cmd::Number(kSlot, "w");
constexpr cmd::NumberArg kH = cmd::Number(kSlot, "h");
constexpr cmd::NumberArg kX1c = cmd::Number(kSlot, "x1c");
constexpr cmd::NumberArg kY1c = cmd::Number(kSlot, "y1c");
constexpr cmd::NumberArg kX2c = cmd::Number(kSlot, "x2c");
constexpr cmd::NumberArg kY2c = cmd::Number(kSlot, "y2c");
constexpr cmd::NumberArg kWc = cmd::Number(kSlot, "wc");
constexpr cmd::NumberArg kHc = cmd::Number(kSlot, "hc");
constexpr cmd::NumberArg kNearest = cmd::Number(kSlot, "nearest");
constexpr cmd::NumberArg kResize[4] = {cmd::Number(kSlot, "resize2"), cmd::Number(kSlot, "resize3"),
                                       cmd::Number(kSlot, "resize4"), cmd::Number(kSlot, "resize5")};
constexpr cmd::NumberArg kRotate = cmd::Number(kSlot, "rotate");
constexpr cmd::NumberArg kRotateMt = cmd::Number(kSlot, "rotatemt");
constexpr cmd::NumberArg kAlphaOver = cmd::Number(kSlot, "alphaover");
constexpr cmd::NumberArg kAlphaOverScaled = cmd::Number(kSlot, "alphaoverscaled");
constexpr cmd::NumberArg kLerp = cmd::Number(kSlot, "lerp");
constexpr cmd::NumberArg kNothing = cmd::Number(kSlot, "nothing");
constexpr cmd::NumberArg kDiff = cmd::Number(kSlot, "diff");
constexpr cmd::NumberArg kSame = cmd::Number(kSlot, "same");
constexpr cmd::NumberArg kCrop = cmd::Number(kSlot, "crop");
constexpr cmd::NumberArg kCanvas = cmd::Number(kSlot, "canvas");
constexpr cmd::NumberArg kFontSlot = cmd::Number(kSlot, "fontslot");
constexpr cmd::NumberArg kDrawText = cmd::Number(kSlot, "drawtext");
constexpr cmd::NumberArg kFill1 = cmd::Number(kSlot, "fill1");
constexpr cmd::NumberArg kSwap = cmd::Number(kSlot, "swap");
constexpr cmd::NumberArg kSwapAll = cmd::Number(kSlot, "swapall");
constexpr cmd::NumberArg kTexUpload = cmd::Number(kSlot, "texupload");
constexpr cmd::NumberArg kGrab = cmd::Number(kSlot, "grab");

enum : uint32_t {
  kErrSwapPart = 101281,
  kErrRotatePart = 101282,
  kErrEffect20Part = 101283,
  kErrEffect10Part = 101284,
  kErrFurtherIsGroup = 101291,
  kErrEffectNoDestination = 101296,
  kErrSwapNoDestination = 101297,
  kErrComposeNoDestination = 101298,
};

// An effect row: its argument, the effect number, the level's range (max < 0: any level) and the refusal when a
// rectangle value is given (0: none).
struct EffectRow {
  cmd::NumberArg arg;
  int effect;
  int64_t max;
  uint32_t partError;
};
const EffectRow kEffectRows[] = {
    {cmd::Number(kSlot, "e30"), 30, 256, 0},
    {cmd::Number(kSlot, "e12"), 12, 0xFFFFFF, 0},
    {cmd::Number(kSlot, "e39"), 39, 0xFFFFFF, 0},
    {cmd::Number(kSlot, "e1"), 1, 256, 0},
    {cmd::Number(kSlot, "e19"), 19, 256, 0},
    {cmd::Number(kSlot, "e38"), 38, 1, 0},
    {cmd::Number(kSlot, "e11"), 11, 1, 0},
    {cmd::Number(kSlot, "e20"), 20, 256, kErrEffect20Part},
    {cmd::Number(kSlot, "e2"), 2, 256, 0},
    {cmd::Number(kSlot, "e3"), 3, 256, 0},
    {cmd::Number(kSlot, "e4"), 4, 256, 0},
    {cmd::Number(kSlot, "e5"), 5, 256, 0},
    {cmd::Number(kSlot, "e6"), 6, 256, 0},
    {cmd::Number(kSlot, "e7"), 7, 256, 0},
    {cmd::Number(kSlot, "e10"), 10, 256, kErrEffect10Part},
    {cmd::Number(kSlot, "e21"), 21, -1, 0},
    {cmd::Number(kSlot, "e22"), 22, -1, 0},
    {cmd::Number(kSlot, "e23"), 23, -1, 0},
    {cmd::Number(kSlot, "e40"), 40, -1, 0},
    {cmd::Number(kSlot, "e28"), 28, 1, 0},
    {cmd::Number(kSlot, "fill1"), 24, -1, 0},
    {cmd::Number(kSlot, "fill2"), 24, -1, 0},
    {cmd::Number(kSlot, "fill3"), 24, -1, 0},
    {cmd::Number(kSlot, "e27"), 27, -1, 0},
};
const EffectRow kDestinationEffects[] = {
    {cmd::Number(kSlot, "e8"), 8, -1, 0},
    {cmd::Number(kSlot, "e9"), 9, -1, 0},
};

const char* CmdName() { return CommandName(kSlot); }
const char* ArgName(uint8_t id) { return CommandArgName(kSlot, id); }

// Values in 1/100 pixel made from whole pixels: the scripts' values are left unclamped where they are offsets,
// margins or resize rectangles, so the product saturates instead of wrapping.
int64_t Hundredfold(int64_t v) { return SatMul(v, 100); }

std::string NameOf(const char* text, bool hasNum, int64_t num) {
  std::string name = text;
  if (hasNum) name += "." + std::to_string(num);
  return name;
}

struct Operands {
  ObjectNode* src = nullptr;
  ObjectNode* dst[3] = {};
  bool toDestination = false;
  int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int64_t x1c = 0, y1c = 0, x2c = 0, y2c = 0, wc = 0, hc = 0;
  int64_t level = 0, value2 = 0;  // the expressions' whole results
};

LayerRecord* Rec(ObjectNode* n) { return LayerOf(n); }

// The further CGs: resolved, made when missing, marked. False after a report.
bool ResolveFurther(const CommandArgs& args, Operands& op) {
  for (int i = 0; i < 3; ++i) {
    if (!args.Given(kDst[i])) continue;
    std::string path;
    const int resolved =
        ResolveObjectPath(path, NameOf(args.Text(kDst[i]), args.Given(kDstNum[i]), args.Int(kDstNum[i])),
                          g_CurrentObjectPaths[kKindCg], false);
    if (resolved < 0) return false;
    if (resolved == 1) {
      ReportScriptErrorF(kErrFurtherIsGroup, true, CmdName(), path.c_str());
      return false;
    }
    ObjectNode* n = FindObjectNode(CgRoot(), path, 0);
    if (!n) {
      n = CreateObjectNode(CgRoot(), path, 0, 1);
      if (!n || !GetLayerRecord(n)) return false;
    } else if (!LayerOf(n) && !GetLayerRecord(n)) {
      return false;
    }
    MarkNodeDirty(n);
    op.dst[i] = n;
  }
  // Only the first further CG receives results: the others alone would send them nowhere.
  op.toDestination = op.dst[0] != nullptr;
  return true;
}

int64_t Evaluate(const CommandArgs& args, cmd::RawArg a) {
  const uint8_t* expr = nullptr;
  uint32_t length = 0;
  uint8_t type = 0;
  if (!args.Given(a) || !args.Expression(a, expr, length, type)) return 0;
  return EvalIntByType(type, expr, length);
}

// The level's range: its low 32 bits read unsigned. False after the report.
bool LevelWithin(const Operands& op, int64_t max) {
  if (max < 0 || static_cast<uint32_t>(op.level) <= static_cast<uint64_t>(max)) return true;
  ReportScriptErrorF(kErrArgOutOfRange, true, CmdName(), ArgName(kLevel.id), op.level, int64_t{0}, max);
  return false;
}

bool AnyRectangle(const CommandArgs& args) {
  return args.Given(kX1) || args.Given(kY1) || args.Given(kX2) || args.Given(kY2);
}

int Resize(const CommandArgs& args, const Operands& op, int method) {
  const struct {
    int64_t size100;
    cmd::NumberArg arg;
  } sides[2] = {{op.wc, kW}, {op.hc, kH}};
  for (const auto& s : sides) {
    if (s.size100 / 100 >= 1 && s.size100 / 100 <= 8192) continue;
    ReportScriptErrorF(kErrArgOutOfRange, true, CmdName(), ArgName(s.arg.id), args.Given(s.arg) ? args.Int(s.arg) : 0,
                       int64_t{1}, int64_t{8192});
    return -1;
  }
  return ResizeCg(op.src, op.dst[0], op.x1c, op.y1c, op.x2c, op.y2c, op.wc, op.hc, op.toDestination, method) == 0 ? 0
                                                                                                                  : -1;
}

int RunEffect(const CommandArgs& args, const Operands& op, const EffectRow& row) {
  uint8_t variant = 0;
  const int64_t v = args.Int(row.arg);
  if (row.effect == 24) {
    variant = static_cast<uint8_t>(row.arg.id - kFill1.id + 1);
    if (v >= 2 && op.dst[0]) LayerOf(op.dst[0])->mTransparent = 1;
  } else if (row.effect == 27) {
    variant = static_cast<uint8_t>(v);
    if (op.dst[0]) LayerOf(op.dst[0])->mTransparent = 1;
  }
  return ApplyCgEffect(row.effect, op.src, op.dst[0], op.x1, op.y1, op.x2, op.y2, static_cast<int32_t>(op.level),
                       static_cast<int32_t>(op.value2), op.toDestination, variant);
}

int DrawText(const CommandArgs& args, const Operands& op) {
  if (!args.Given(kText)) return -1;
  const auto* p = reinterpret_cast<const uint8_t*>(args.Text(kText));
  const TextDrawStyle style = CurrentSlotStyle();
  int64_t x = op.x1;
  while (*p) {
    uint16_t ch = *p++;
    if (IsSjisLead(static_cast<uint8_t>(ch)) && *p) ch = static_cast<uint16_t>(ch << 8 | *p++);
    const int64_t advance = DrawTextToCg(op.src, style, static_cast<int32_t>(op.level), x, op.y1, ch);
    if (!CheckedAdd(x, advance, x)) break;  // the pen left every picture long ago
  }
  return 0;
}

int Run(const CommandArgs& args, Operands& op) {
  if (args.Given(kNearest)) return Resize(args, op, 10);
  for (int i = 0; i < 4; ++i)
    if (args.Given(kResize[i])) return Resize(args, op, 20 + 10 * i + static_cast<int>(args.Int(kResize[i]) & 0xFF));
  for (cmd::NumberArg rot : {kRotate, kRotateMt}) {
    if (!args.Given(rot)) continue;
    if (AnyRectangle(args)) {
      ReportScriptErrorF(kErrRotatePart, true, CmdName(), ArgName(rot.id));
      return -1;
    }
    const int32_t angle = static_cast<int32_t>(op.level);
    // Kernel 12 is asked for by the value 2; any other value runs kernel 11.
    const int kernel = args.Int(kRotate) == 2 ? 12 : 11;
    const int r = rot.id == kRotate.id ? RotateCg(op.src, op.dst[0], angle, op.toDestination, kernel)
                                       : RotateCgThreaded(op.src, op.dst[0], angle, op.toDestination);
    return r == 0 ? 0 : -1;
  }
  for (const EffectRow& row : kEffectRows) {
    if (!args.Given(row.arg)) continue;
    if (row.partError && AnyRectangle(args)) {
      ReportScriptErrorF(row.partError, true, CmdName(), ArgName(row.arg.id));
      return -1;
    }
    if (!LevelWithin(op, row.max)) return -1;
    return RunEffect(args, op, row);
  }
  // The font slot and the text go on to the operations after them.
  if (args.Given(kFontSlot)) SetFontSlot(static_cast<int32_t>(args.Int(kFontSlot)));
  if (args.Given(kDrawText) && DrawText(args, op) != 0) return -1;
  for (cmd::NumberArg a : {kAlphaOver, kAlphaOverScaled, kLerp, kNothing, kDiff, kSame}) {
    if (!args.Given(a)) continue;
    if (!op.dst[0]) {
      ReportScriptErrorF(kErrComposeNoDestination, true, CmdName(), ArgName(a.id));
      return -1;
    }
    LayerRecord* s = Rec(op.src);
    LayerRecord* d = Rec(op.dst[0]);
    if (a.id == kAlphaOver.id) return BlendCgAlphaOver(s, d, op.x1, op.y1);
    if (a.id == kAlphaOverScaled.id) return BlendCgAlphaOverDstScaled(s, d, op.x1, op.y1);
    if (a.id == kLerp.id)
      return op.dst[1] ? LerpCgRows(s, d, Rec(op.dst[1]), op.x1, op.y1, static_cast<uint32_t>(op.level)) : 0;
    if (a.id == kNothing.id) return 0;
    return CompareCgPixels(s, d, op.x1, op.y1, a.id == kSame.id);
  }
  if (args.Given(kCrop)) {
    if (!LevelWithin(op, 15)) return -1;
    return CropCg(op.src, op.dst[0], op.toDestination, static_cast<uint32_t>(op.level),
                  static_cast<int8_t>(op.value2 & 0xFF));
  }
  if (args.Given(kCanvas)) return ResizeCanvas(op.src, op.dst[0], op.toDestination, op.x1, op.x2, op.y1, op.y2);
  for (const EffectRow& row : kDestinationEffects) {
    if (!args.Given(row.arg)) continue;
    if (!op.dst[0]) {
      ReportScriptErrorF(kErrEffectNoDestination, true, CmdName(), ArgName(row.arg.id));
      return -1;
    }
    return RunEffect(args, op, row);
  }
  for (cmd::NumberArg a : {kSwap, kSwapAll}) {
    if (!args.Given(a)) continue;
    if (AnyRectangle(args)) {
      ReportScriptErrorF(kErrSwapPart, true, CmdName(), ArgName(a.id));
      return -1;
    }
    if (!op.dst[0]) {
      ReportScriptErrorF(kErrSwapNoDestination, true, CmdName(), ArgName(a.id));
      return -1;
    }
    return SwapObjectNodes(op.src, op.dst[0], a.id == kSwap.id ? 1 : 2);
  }
  // GPU work: a start that still waits for the first frame happens now.
  if (args.Given(kTexUpload) || args.Given(kGrab)) StartPendingGpuEntry();
  if (args.Given(kTexUpload)) {
    if (op.dst[0]) {
      LayerRecord* dst = LayerOf(op.dst[0]);
      if (dst) PasteSpriteTextures(*LayerOf(op.src), *dst);
      g_RedrawNeeded = 1;
    }
    return 0;
  }
  if (args.Given(kGrab)) {
    if (op.dst[0]) GrabLayerGpu(*LayerOf(op.src), op.dst[0]);
    return 0;
  }
  SetFontSlot(0);
  return 0;
}

}  // namespace

int32_t CmdCgProcess() {
  CommandArgs args;
  if (FetchCommandArgs(kSlot, args) != 0) return -1;
  std::string path;
  const int resolved = ResolveObjectPath(path, NameOf(args.Text(kSrc), args.Given(kSrcNum), args.Int(kSrcNum)),
                                         g_CurrentObjectPaths[kKindCg], false);
  if (resolved < 0) return -1;
  Operands op;
  op.src = FindObjectNode(CgRoot(), path, resolved);
  LayerRecord* s = LayerOf(op.src);
  if (!s) return 0;
  if (resolved == 1) {
    // A group is worked on as its composed picture.
    s->mFullRedraw = 1;
    s->mDirtyPresent = 1;
    s->mDirtyRect = Rect64{0, 0, s->mWidth - 1, s->mHeight - 1};
    ComposeNodeFull(op.src);
  }
  if (!ResolveFurther(args, op)) return -1;

  // The rectangle: the whole picture by default; clamped to it unless a resize, composition or canvas change uses
  // it as an offset or a margin.
  const int64_t lastX = s->mLoadedWidth - 1, lastY = s->mLoadedHeight - 1;
  bool clamp = !(args.Given(kNearest) || args.Given(kCanvas));
  for (cmd::NumberArg a : kResize) clamp = clamp && !args.Given(a);
  for (cmd::NumberArg a : {kAlphaOver, kAlphaOverScaled, kLerp, kNothing, kDiff, kSame})
    clamp = clamp && !args.Given(a);
  auto value = [&](cmd::NumberArg a, int64_t fallback, int64_t max) {
    if (!args.Given(a)) return fallback;
    const int64_t v = args.Int(a);
    return clamp ? std::clamp<int64_t>(v, 0, std::max<int64_t>(max, 0)) : v;
  };
  op.x1 = value(kX1, 0, lastX);
  op.y1 = value(kY1, 0, lastY);
  op.x2 = value(kX2, lastX, lastX);
  op.y2 = value(kY2, lastY, lastY);
  op.x1c = value(kX1c, Hundredfold(op.x1), lastX * 100);
  op.y1c = value(kY1c, Hundredfold(op.y1), lastY * 100);
  op.x2c = value(kX2c, Hundredfold(op.x2), lastX * 100);
  op.y2c = value(kY2c, Hundredfold(op.y2), lastY * 100);
  op.wc = args.Given(kWc) ? args.Int(kWc) : Hundredfold(args.Given(kW) ? args.Int(kW) : 0);
  op.hc = args.Given(kHc) ? args.Int(kHc) : Hundredfold(args.Given(kH) ? args.Int(kH) : 0);
  op.level = Evaluate(args, kLevel);
  op.value2 = Evaluate(args, kValue2);
  return Run(args, op) == 0 ? 0 : -1;
}

namespace {
const CommandTableRow kRows[] = {
    {kSlot, CmdCgProcess, "CmdCgProcess"},
};
}  // namespace

std::span<const CommandTableRow> CgProcessCommandRows() { return kRows; }
