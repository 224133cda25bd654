/*
 * Two script commands for CG layers: delete (slot 3) and info (slot 4). Both join the name and the
 * optional number, resolve them against the CG current path and look up the node. Delete marks the
 * layer's area and then releases its subtree. Info stores one answer into the script variable
 * named by var; the first given argument in a fixed order picks that answer. GetLayerPixel turns a
 * window point into the layer's own coordinates by subtracting the positions of its named
 * ancestors.
 */
#include "graphics/commands/cg_info_commands.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "script/arguments.h"
#include "script/command_list.h"
#include "script/flow_support.h"
#include "script/variables.h"

namespace {

constexpr uint8_t kSlotDelete = 3;
constexpr uint8_t kSlotInfo = 4;

constexpr cmd::TextArg kDelName = cmd::Text(kSlotDelete, "name");
constexpr cmd::NumberArg kDelNum = cmd::Number(kSlotDelete, "num");

constexpr cmd::TextArg kName = cmd::Text(kSlotInfo, "name");
constexpr cmd::NumberArg kNum = cmd::Number(kSlotInfo, "num");
constexpr cmd::NumberArg kExists = cmd::Number(kSlotInfo, "exists");
constexpr cmd::NumberArg kShow = cmd::Number(kSlotInfo, "show");
constexpr cmd::NumberArg kAlpha = cmd::Number(kSlotInfo, "alpha");
constexpr cmd::NumberArg kX = cmd::Number(kSlotInfo, "x");
constexpr cmd::NumberArg kY = cmd::Number(kSlotInfo, "y");
constexpr cmd::NumberArg kOrder = cmd::Number(kSlotInfo, "order");
constexpr cmd::NumberArg kMaskThreshold = cmd::Number(kSlotInfo, "maskthreshold");
constexpr cmd::NumberArg kMask = cmd::Number(kSlotInfo, "mask");
constexpr cmd::NumberArg kMaskSoft = cmd::Number(kSlotInfo, "masksoft");
constexpr cmd::NumberArg kBlend = cmd::Number(kSlotInfo, "blend");
constexpr cmd::NumberArg kWidth = cmd::Number(kSlotInfo, "width");
constexpr cmd::NumberArg kHeight = cmd::Number(kSlotInfo, "height");
constexpr cmd::NumberArg kScaleX = cmd::Number(kSlotInfo, "scalex");
constexpr cmd::NumberArg kScaleY = cmd::Number(kSlotInfo, "scaley");
constexpr cmd::NumberArg kGpu3 = cmd::Number(kSlotInfo, "d3d3");
constexpr cmd::NumberArg kGpu4 = cmd::Number(kSlotInfo, "d3d4");
constexpr cmd::NumberArg kGpu5 = cmd::Number(kSlotInfo, "d3d5");
constexpr cmd::NumberArg kNoDirty = cmd::Number(kSlotInfo, "nodirty");
constexpr cmd::NumberArg kColour = cmd::Number(kSlotInfo, "color");
constexpr cmd::NumberArg kAlphaAt = cmd::Number(kSlotInfo, "alphaat");
constexpr cmd::NumberArg kPixel = cmd::Number(kSlotInfo, "pixel");
constexpr cmd::NumberArg kPixelAt = cmd::Number(kSlotInfo, "pixelat");
constexpr cmd::NumberArg kBounds = cmd::Number(kSlotInfo, "bounds");
constexpr cmd::NumberArg kExtra1 = cmd::Number(kSlotInfo, "extra1");
constexpr cmd::NumberArg kExtra2 = cmd::Number(kSlotInfo, "extra2");
constexpr cmd::NumberArg kFind = cmd::Number(kSlotInfo, "find");
constexpr cmd::NumberArg kCount = cmd::Number(kSlotInfo, "count");
constexpr cmd::NumberArg kChildName = cmd::Number(kSlotInfo, "childname");
constexpr cmd::NumberArg kChildGroup = cmd::Number(kSlotInfo, "childgroup");
constexpr cmd::NumberArg kN = cmd::Number(kSlotInfo, "n");
constexpr cmd::RawArg kVar = cmd::Raw(kSlotInfo, "var");
constexpr cmd::NumberArg kPx = cmd::Number(kSlotInfo, "px");
constexpr cmd::NumberArg kPy = cmd::Number(kSlotInfo, "py");

constexpr uint32_t kErrPixelNoPoint = 101295;

// The picture's pixel at (x, y) of its own coordinates as B, G, R, A in one word; false outside or without pixels.
bool PictureWord(const LayerRecord& r, int64_t x, int64_t y, uint32_t& word) {
  // The four bytes sit at (y * width + x) * 4; in a picture 4 wide, pixel (1, 2) starts at byte
  // 36.
  if (!r.mPixels || x < 0 || y < 0 || x >= r.mWidth || y >= r.mHeight) return false;
  std::memcpy(&word, r.mPixels + (y * r.mWidth + x) * 4, 4);
  return true;
}

// Drops the top byte (alpha) and keeps the low 24 bits: 0x80123456 gives 0x123456.
int64_t Colour(uint32_t word) { return word & 0xFFFFFFu; }

// The name with its number suffix, resolved against the CG current path: 0 leaf, 1 group, -1 after a report.
int ResolveCgName(const char* text, bool hasNum, int64_t num, std::string& path) {
  // A number is joined with a dot: "bg" with num 2 becomes "bg.2".
  std::string name = text;
  if (hasNum) name += "." + std::to_string(num);
  return ResolveObjectPath(path, name, g_CurrentObjectPaths[kKindCg], false);
}

// One side of the bounding box of the pixels whose alpha is above the threshold; -1 when none qualifies.
int64_t BoundsSide(const LayerRecord& r, int64_t side, int64_t threshold) {
  // A side outside 1..4 gives 0, not -1.
  if (side < 1 || side > 4) return 0;
  if (!r.mPixels) return -1;
  // left starts at the width and right at -1, so the first qualifying pixel sets both through min
  // and max.
  int64_t top = -1, bottom = -1, left = r.mWidth, right = -1;
  for (int64_t y = 0; y < r.mHeight; ++y) {
    const uint8_t* row = r.mPixels + y * r.mWidth * 4;
    for (int64_t x = 0; x < r.mWidth; ++x) {
      // Alpha must be strictly above the threshold; a threshold of 0 counts any pixel that is not
      // fully transparent.
      if (static_cast<int64_t>(row[x * 4 + 3]) <= threshold) continue;
      // Rows are scanned top to bottom, so top is set once at the first qualifying row and bottom
      // ends at the last. In a 3 x 3 picture where only (2, 1) qualifies, all four sides come out
      // as top 1, bottom 1, left 2, right 2.
      if (top < 0) top = y;
      bottom = y;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  if (top < 0) return -1;
  switch (side) {
    case 1: return top;
    case 2: return bottom;
    case 3: return left;
    default: return right;
  }
}

int32_t CmdDeleteCg() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotDelete, args) != 0) return -1;
  std::string path;
  // The number is read even when it is not given; ResolveCgName uses it only when hasNum is true.
  const int resolved = ResolveCgName(args.Text(kDelName), args.Given(kDelNum), args.Int(kDelNum), path);
  if (resolved < 0) return -1;
  // The leaf-or-group result goes in as the lookup's flag, so a leaf name finds only a leaf.
  ObjectNode* node = FindObjectNode(CgRoot(), path, resolved);
  // A missing layer is not an error; the command just does nothing.
  if (!node || !LayerOf(node)) return 0;
  // A group's area is that of its visible children: a plain group has no picture of its own to mark.
  if (node->mGroup)
    MarkLayerDirty(node);
  else
    MarkNodeDirty(node);
  // The marking above has to come first, while the node and its place still exist.
  DeleteObjectSubtree(node);
  return 0;
}

int32_t CmdGetCgInfo() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotInfo, args) != 0) return -1;
  // Without var there is nowhere to put an answer, so the command does nothing.
  if (!args.Given(kVar)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kVar, id, element)) return -1;
  // Each answer goes through AfterStore, and its result becomes the command's result.
  auto number = [&](int64_t v) { return AfterStore(StoreVariableNumber(id, element, v)); };
  auto text = [&](const char* t) {
    return AfterStore(StoreVariableString(id, element, t, static_cast<uint32_t>(std::strlen(t))));
  };

  std::string path;
  const int resolved = ResolveCgName(args.Text(kName), args.Given(kNum), args.Int(kNum), path);
  if (resolved < 0) return -1;
  ObjectNode* node = FindObjectNode(CgRoot(), path, resolved);
  const LayerRecord* r = LayerOf(node);
  // A missing layer is no error either: the variable gets zero, an empty string or 0.0.
  if (!r) {
    // The empty value of the variable's own type.
    const ScriptVariable* v = Variable(id);
    if (v && v->mType == 3) return text("");
    if (v && v->mType == 2) return AfterStore(StoreVariableFloat(id, element, 0.0));
    return number(0);
  }
  // Group-ness comes from how the name resolved, not from the found node.
  const bool group = resolved == 1;

  // Only the first given argument in this order is answered: with both show and alpha given, only
  // visibility is stored.
  if (args.Given(kExists)) return number(1);
  if (args.Given(kShow)) return number(r->mVisible);
  if (args.Given(kAlpha)) return number(r->mOpacity);
  if (args.Given(kMaskThreshold)) return number(r->mMaskThreshold);
  if (args.Given(kMask)) return text(r->mMaskName);
  if (args.Given(kMaskSoft)) return number(r->mMaskSoftness);
  if (args.Given(kX)) return number(r->mX);
  if (args.Given(kY)) return number(r->mY);
  if (args.Given(kOrder)) return number(node->mKey);
  if (args.Given(kBlend)) return number(r->mBlendMode);
  if (args.Given(kWidth)) return number(r->mWidth);
  if (args.Given(kHeight)) return number(r->mHeight);
  if (args.Given(kScaleX)) return number(r->mScaleX);
  if (args.Given(kScaleY)) return number(r->mScaleY);
  if (args.Given(kGpu3)) return number(r->mGpuValues[0]);
  if (args.Given(kGpu4)) return number(r->mGpuValues[1]);
  if (args.Given(kGpu5)) return number(r->mGpuValues[2]);
  if (args.Given(kNoDirty)) return number(r->mSkipDirty);
  // The search counts children from the last. With 3 children and n = 2, i = 2 checks child 2 and
  // i = 3 checks child 1. The answer is i, or -1 when nothing matches. Only the given extra values
  // are compared.
  if (group && args.Given(kFind)) {
    const bool by1 = args.Given(kExtra1), by2 = args.Given(kExtra2);
    // find with neither extra given stores 0.
    if (!by1 && !by2) return number(0);
    const int64_t m = node->mChildCount;
    const int64_t s = args.Given(kN) ? std::max<int64_t>(args.Int(kN), 1) : 1;
    for (int64_t i = s; i <= m; ++i) {
      const LayerRecord* c = LayerOf(GetNthChildNode(node, m - i + 1));
      if (!c) continue;
      if ((!by1 || c->mExtra[0] == args.Int(kExtra1)) && (!by2 || c->mExtra[1] == args.Int(kExtra2))) return number(i);
    }
    return number(-1);
  }
  // These lines are reached when find is not given or the layer is a leaf, and they read the
  // layer's own values.
  if (args.Given(kExtra1)) return number(r->mExtra[0]);
  if (args.Given(kExtra2)) return number(r->mExtra[1]);
  if (group && args.Given(kCount)) return number(node->mChildCount);
  // The n-th child counted from the last, when n names one.
  const int64_t n = args.Given(kN) ? args.Int(kN) : 0;
  // With 4 children, n = 1 selects GetNthChildNode(node, 4), the last one.
  const ObjectNode* nth =
      group && n >= 1 && n <= node->mChildCount ? GetNthChildNode(node, node->mChildCount - n + 1) : nullptr;
  if (nth && args.Given(kChildName)) return text(std::string(nth->Name()).c_str());
  if (nth && args.Given(kChildGroup)) return number(nth->mGroup);

  // The point under a window's cursor, moved by px and py.
  auto underPoint = [&](cmd::NumberArg which, int mode) {
    // The window index is clamped, so -5 reads window 0.
    const int64_t w = std::clamp<int64_t>(args.Int(which), 0, kWindowCount - 1);
    const WindowRecord* win = g_Windows[static_cast<size_t>(w)];
    if (!win) return number(-1);
    // px and py are narrowed to 32 bits; each one that is missing falls back to that window's
    // cursor coordinate.
    const int64_t x = args.Given(kPx) ? static_cast<int32_t>(args.Int(kPx)) : win->mCursorX;
    const int64_t y = args.Given(kPy) ? static_cast<int32_t>(args.Int(kPy)) : win->mCursorY;
    // A point outside the window gives -1 without reading any pixels.
    if (x < 0 || y < 0 || x >= win->mWidth || y >= win->mHeight) return number(-1);
    return number(GetLayerPixel(node, x, y, mode));
  };
  if (args.Given(kColour)) return underPoint(kColour, 1);
  if (args.Given(kAlphaAt)) return underPoint(kAlphaAt, 2);
  if (args.Given(kPixel)) return underPoint(kPixel, 3);
  if (args.Given(kPixelAt)) {
    // pixelat needs an explicit point, because there is no window cursor to fall back on.
    if (!args.Given(kPx) || !args.Given(kPy)) {
      ReportScriptErrorF(kErrPixelNoPoint, true, CommandName(kSlotInfo));
      return -1;
    }
    uint32_t word = 0;
    // pixelat reads picture coordinates directly, with no window and no ancestor offsets.
    return number(PictureWord(*r, args.Int(kPx), args.Int(kPy), word) ? Colour(word) : -1);
  }
  // For bounds, px chooses the side (1 top, 2 bottom, 3 left, 4 right) and py is the alpha
  // threshold.
  if (args.Given(kBounds)) return number(BoundsSide(*r, args.Int(kPx), args.Int(kPy)));
  return number(0);
}

const CommandTableRow kRows[] = {
    {kSlotDelete, CmdDeleteCg, "CmdDeleteCg"},
    {kSlotInfo, CmdGetCgInfo, "CmdGetCgInfo"},
};

}  // namespace

// Mode 1 gives the colour, mode 2 the alpha and any other mode the whole word. Points outside the
// picture give -1.
int32_t GetLayerPixel(const ObjectNode* node, int64_t x, int64_t y, int mode) {
  const LayerRecord* r = LayerOf(node);
  if (!r) return -1;
  int64_t ox = 0, oy = 0;
  // Nodes with no name or no record add nothing. Example: a parent at (10, 5) and the layer at (3,
  // 2) turn window point (20, 10) into picture point (7, 3).
  for (const ObjectNode* n = node; n; n = n->mParent) {
    const LayerRecord* a = LayerOf(n);
    if (!n->mName || !a) continue;
    // Each position is narrowed to 32 bits before it is added.
    ox += static_cast<int32_t>(a->mX);
    oy += static_cast<int32_t>(a->mY);
  }
  uint32_t word = 0;
  if (!PictureWord(*r, x - ox, y - oy, word)) return -1;
  if (mode == 1) return static_cast<int32_t>(Colour(word));
  if (mode == 2) return static_cast<int32_t>(word >> 24);
  // The whole word is cast to int32_t, so an alpha of 128 or more makes the result negative.
  return static_cast<int32_t>(word);
}

void DeleteObjectSubtree(ObjectNode* node) {
  // The release takes the children first, deepest first; a record shared with a node outside keeps its other
  // references.
  ReleaseObjectNode(node);
}

std::span<const CommandTableRow> CgInfoCommandRows() { return kRows; }
