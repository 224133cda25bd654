// The tree of named objects that CG layers, menus, script tasks and sounds live in. Every node has a name (one
// element of a '/'-path), a place among its siblings given by its draw-order key, a group flag and a payload owned
// by the subsystem of its kind. Each parent keeps a sorted index of its children's hash words for fast lookup.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/frame_state.h"  // g_RedrawNeeded: set when a node's visibility or opacity changed

struct ObjectNode;

// Signed 64-bit order among siblings: ascending, equal keys in arrival order.
using DrawOrderKey = int64_t;

// A parent holds at most this many children (the size of its index).
constexpr int32_t kMaxChildNodes = 4096;

// The index blocks of one parent, made together (zero-filled) when it receives its first child.
struct ChildIndexBlocks {
  uint32_t hashes[kMaxChildNodes];  // hash words of the children, ascending
  ObjectNode* nodes[kMaxChildNodes];
  uint16_t starts[257];  // first position whose hash word has top byte b; [256] = entry count
  uint16_t counts[257];  // entries whose hash word has top byte b ([256] unused)
};

struct ChildHashIndex {
  ChildIndexBlocks* blocks = nullptr;  // null until the first child
  int32_t count = 0;                   // entries in use
};

struct ObjectNode {
  ObjectNode* mFirstChild = nullptr;
  ObjectNode* mLastChild = nullptr;
  ObjectNode* mPrev = nullptr;  // previous sibling
  ObjectNode* mNext = nullptr;  // next sibling
  ObjectNode* mParent = nullptr;
  char* mName = nullptr;  // Shift-JIS, NUL-terminated, mNameLength + 1 bytes
  uint32_t mNameLength = 0;
  uint32_t mHashWord = 0;  // bit 31 = group flag, bits 0-30 = MurmurHash2 of the name
  ChildHashIndex mIndex;
  int32_t mChildCount = 0;
  DrawOrderKey mKey = 0;
  uint8_t mGroup = 0;
  void* mPayload = nullptr;  // LayerRecord (CG), menu record, ScriptTask or SoundRecord

  std::string_view Name() const { return mName ? std::string_view(mName, mNameLength) : std::string_view(); }
};

// Object kinds: the index into g_ObjectRoots and g_CurrentObjectPaths.
enum ObjectKind : int { kKindCg = 0, kKindMenu = 1, kKindTask = 2, kKindSound = 3, kObjectKindCount = 4 };

extern std::array<ObjectNode*, kObjectKindCount> g_ObjectRoots;
// The current path of each kind; paths are resolved against it. A path never exceeds kObjectPathMax bytes.
extern std::array<std::string, kObjectKindCount> g_CurrentObjectPaths;
// Lookups made (statistics).
extern uint64_t g_ObjectLookupCount;

inline ObjectNode* CgRoot() { return g_ObjectRoots[kKindCg]; }

// The hash word of a name: (groupFlag << 31) + (MurmurHash2 & 0x7FFFFFFF).
uint32_t NodeHashWord(std::string_view name, bool group);

// The node that the directory part of `path` names (the root for a path without '/'), or null after reporting
// 100230 with the missing element.
ObjectNode* FindParentNode(std::string_view path, ObjectNode* root);
// The first child group (in draw order) named `element`, or null.
ObjectNode* FindChildNode(const ObjectNode* node, std::string_view element);
// Mode 0 finds a leaf, mode 1 a group, any other mode a node of either kind; null when missing (no report).
ObjectNode* FindObjectNode(ObjectNode* root, std::string_view path, int mode);

// A new node under the parent that the path's directory part names; no payload yet. It does not look for an
// existing node of the same name. Null after a report: 900020 for a null path or root, 100230 for a missing
// directory, 100010 for no memory or a parent that already holds kMaxChildNodes children.
ObjectNode* CreateObjectNode(ObjectNode* root, std::string_view path, int groupFlag, DrawOrderKey key);

// The index of a parent's children. IndexChildNode returns false when the index cannot take the child (no index
// blocks, or full); UnindexChildNode leaves a parent without index, or a child not filed, alone.
bool IndexChildNode(ObjectNode* parent, ObjectNode* child);
void UnindexChildNode(ObjectNode* parent, ObjectNode* child);
// Makes the parent's index blocks when it has none; false when they cannot be allocated.
bool EnsureChildIndex(ObjectNode* parent);

// The child list, kept ascending by key; equal keys keep arrival order.
void InsertChildSorted(ObjectNode* parent, ObjectNode* node, DrawOrderKey key);
void UnlinkChildNode(ObjectNode* parent, ObjectNode* node);
// Out of the parent's index and child list; the node stays allocated with its own links cleared, so a second
// detach does nothing. Returns the former parent (null when it had none).
ObjectNode* DetachObjectNode(ObjectNode* node);

// 1 when moved (it goes after the siblings that share the new key), 0 for a null node or one without parent.
int ChangeNodeSortKey(ObjectNode* node, DrawOrderKey key);
// 1, or 0 when either node is null.
int SwapNodeKeys(ObjectNode* a, ObjectNode* b);
// Two nodes exchange their keys, names and places in the index. 1, or 0 when either is null or they are one node.
int SwapNodeNames(ObjectNode* a, ObjectNode* b);
// Child n (1-based; n below 2 is the first child) or null.
ObjectNode* GetNthChildNode(const ObjectNode* node, int64_t n);

// Frees a node's name and index blocks and the node itself (the payload is the caller's).
void FreeNodeStorage(ObjectNode* node);
// A bare node (no name, no parent, group flag clear) for a root; null when out of memory.
ObjectNode* NewRootNode();
