// Fuzz entry: object paths from scripts, resolved and then used to create, find, swap and delete CG objects.
// Byte 0 splits the rest into the name and the current path; byte 1 picks the operations.
#include <cstdint>
#include <string>
#include <vector>

#include "core/window_record.h"
#include "graphics/dirty_regions.h"
#include "graphics/layer_record.h"
#include "graphics/system_objects.h"
#include "objects/object_path.h"
#include "platform/headless/headless.h"

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  auto seed = [](uint8_t split, uint8_t ops, const std::string& text) {
    std::vector<uint8_t> s{split, ops};
    s.insert(s.end(), text.begin(), text.end());
    return s;
  };
  return {seed(5, 0x0F, "a/b/cW0"), seed(7, 0x03, "../../xW0/g"), seed(3, 0x1F, ":/aW0"),
          seed(9, 0x07, "./g/./h/W0/x\x81/")};
}

namespace {
void Trap(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    plat::InstallHeadlessForTests();
    CreateWindowRecords();
    g_Windows[0]->mWidth = 64;
    g_Windows[0]->mHeight = 48;
    return CreateSystemObjects() == 0;
  }();
  Trap(ready);
  if (size < 2) return 0;
  // The split is clamped to the bytes left after the two header bytes; e.g. size 10 with data[0] =
  // 200 gives split 8, so the name takes all eight bytes and the current path is empty.
  size_t split = std::min<size_t>(data[0], size - 2);
  uint8_t ops = data[1];
  std::string name(reinterpret_cast<const char*>(data + 2), split);
  std::string current(reinterpret_cast<const char*>(data + 2 + split), size - 2 - split);
  // out starts non-empty, so the checks below see whatever ResolveObjectPath leaves in it.
  std::string out = "stale";
  int kind = ResolveObjectPath(out, name, current, (ops & 0x20) != 0);
  // Resolve must answer -1, 0 or 1; a negative answer ends the input, and 0 or 1 becomes the find
  // and create mode.
  Trap(kind >= -1 && kind <= 1);
  if (kind < 0) return 0;
  Trap(out.size() <= kObjectPathMax);
  ObjectNode* found = FindObjectNode(CgRoot(), out, kind);
  // Bit 0 creates the missing node, with ops as its int8_t argument (0x81 gives -127), and gives
  // it a layer record.
  if (!found && (ops & 1)) {
    found = CreateObjectNode(CgRoot(), out, kind, static_cast<int8_t>(ops));
    if (found) GetLayerRecord(found);
  }
  // Every find mode, 0 to 2, must find nothing or a node named by the path's last element.
  for (int mode = 0; mode < 3; ++mode) {
    ObjectNode* n = FindObjectNode(CgRoot(), out, mode);
    Trap(!n || n->Name() == out.substr(LastElementStart(out)));
  }
  ObjectNode* w0 = FindObjectNode(CgRoot(), "W0", 1);
  // The swap partner is child ops >> 4 (0 to 15) of W0, with ops & 3 as the last argument.
  if (found && (ops & 2)) SwapObjectNodes(found, GetNthChildNode(w0, ops >> 4), ops & 3);
  // ops * 37 wraps into int8_t; e.g. ops 0x05 gives 185, which becomes -71.
  if (found && (ops & 4)) ChangeNodeSortKey(found, static_cast<int8_t>(ops * 37));
  if (found && (ops & 8)) MarkLayerDirty(found);
  if (found && found != w0 && (ops & 0x10)) ReleaseObjectNode(found);
  // Keep the tree small across inputs.
  if (w0 && w0->mChildCount > 300) {
    while (w0->mFirstChild) ReleaseObjectNode(w0->mFirstChild);
  }
  if (CgRoot()->mChildCount > 300) {
    // next is read before the release, because n is released inside the loop; W0 is never
    // released, so it stays for later inputs.
    for (ObjectNode* n = CgRoot()->mFirstChild; n;) {
      ObjectNode* next = n->mNext;
      if (n != w0) ReleaseObjectNode(n);
      n = next;
    }
  }
  return 0;
}
