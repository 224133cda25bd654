#include "objects/object_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/hash.h"
#include "core/errors.h"
#include "objects/object_errors.h"
#include "objects/object_path.h"
#include "objects/reset_for_tests.h"

std::array<ObjectNode*, kObjectKindCount> g_ObjectRoots = {};
std::array<std::string, kObjectKindCount> g_CurrentObjectPaths;
uint64_t g_ObjectLookupCount = 0;
// The roots and the current paths come and go with the system objects (graphics/system_objects.h).
const StartValues kStart(ObjectsStartValues(), g_ObjectLookupCount);

namespace {

constexpr uint32_t kGroupBit = 0x80000000u;

uint32_t Hash31(std::string_view name) { return MurmurHash2(name) & 0x7FFFFFFFu; }

bool NameIs(const ObjectNode* n, std::string_view name) {
  return n->mNameLength == name.size() && (name.empty() || std::memcmp(n->mName, name.data(), name.size()) == 0);
}

// The index range [first, last) of one bucket.
void BucketRange(const ChildHashIndex& index, uint32_t word, int32_t& first, int32_t& last) {
  uint32_t b = word >> 24;
  first = index.blocks->starts[b];
  last = first + index.blocks->counts[b];
}

// Children of `parent` whose hash word is `word` and whose name is `name`, through the index: the number found
// and the first of them in index order (the most recently filed). -1 when the parent has no index.
int CountIndexed(const ObjectNode* parent, uint32_t word, std::string_view name, ObjectNode*& found) {
  const ChildHashIndex& index = parent->mIndex;
  if (!index.blocks) return -1;
  found = nullptr;
  if (index.count < 1) return 0;
  int32_t first, last;
  BucketRange(index, word, first, last);
  const uint32_t* hashes = index.blocks->hashes;
  const uint32_t* pos = std::lower_bound(hashes + first, hashes + last, word);
  int n = 0;
  for (int32_t i = static_cast<int32_t>(pos - hashes); i < last && hashes[i] == word; ++i) {
    ObjectNode* c = index.blocks->nodes[i];
    if (!NameIs(c, name)) continue;
    if (n++ == 0) found = c;
  }
  return n;
}

// The first child in draw order whose hash word, masked by `mask`, equals `word` and whose name is `name`.
ObjectNode* WalkChildren(const ObjectNode* parent, uint32_t mask, uint32_t word, std::string_view name) {
  for (ObjectNode* c = parent->mFirstChild; c; c = c->mNext) {
    if ((c->mHashWord & mask) == word && NameIs(c, name)) return c;
  }
  return nullptr;
}

// The first child in draw order with this exact hash word and name. The index answers when the name is unique
// among its siblings; duplicates (callers may create them) fall back to the list so that draw order decides.
ObjectNode* FirstInListOrder(const ObjectNode* parent, uint32_t word, std::string_view name) {
  ObjectNode* found = nullptr;
  int n = CountIndexed(parent, word, name, found);
  if (n == 0) return nullptr;
  if (n == 1) return found;
  return WalkChildren(parent, 0xFFFFFFFFu, word, name);
}

// Walks the directory elements of `path` from `root`. Returns the parent node and the last element, or null
// with the missing element in `missing`.
ObjectNode* WalkDirectories(ObjectNode* root, std::string_view path, std::string_view& last, std::string_view& missing) {
  ObjectNode* node = root;
  size_t start = 0;
  for (size_t slash = FindPathSlash(path, 0); slash != std::string_view::npos; slash = FindPathSlash(path, start)) {
    std::string_view element = path.substr(start, slash - start);
    ObjectNode* child = FindChildNode(node, element);
    if (!child) {
      missing = element;
      return nullptr;
    }
    node = child;
    start = slash + 1;
  }
  last = path.substr(start);
  return node;
}

}  // namespace

uint32_t NodeHashWord(std::string_view name, bool group) { return (group ? kGroupBit : 0u) | Hash31(name); }

ObjectNode* FindChildNode(const ObjectNode* node, std::string_view element) {
  if (!node) return nullptr;
  ++g_ObjectLookupCount;
  return FirstInListOrder(node, Hash31(element) | kGroupBit, element);
}

ObjectNode* FindParentNode(std::string_view path, ObjectNode* root) {
  if (!root) return nullptr;
  std::string_view last, missing;
  ObjectNode* parent = WalkDirectories(root, path, last, missing);
  if (!parent) ReportScriptErrorF(kErrObjectParentMissing, true, missing);
  return parent;
}

ObjectNode* FindObjectNode(ObjectNode* root, std::string_view path, int mode) {
  if (!root) return nullptr;
  std::string_view last, missing;
  ObjectNode* parent = WalkDirectories(root, path, last, missing);
  if (!parent) return nullptr;
  uint32_t h31 = Hash31(last);
  ++g_ObjectLookupCount;
  if (mode == 0) {
    // The most recently filed leaf of that name, through the index.
    ObjectNode* found = nullptr;
    if (CountIndexed(parent, h31, last, found) < 1) return nullptr;
    return found;
  }
  if (mode == 1) return FirstInListOrder(parent, h31 | kGroupBit, last);
  // Either kind: the first in draw order.
  ObjectNode* leaf = nullptr;
  ObjectNode* group = nullptr;
  int leaves = CountIndexed(parent, h31, last, leaf);
  int groups = CountIndexed(parent, h31 | kGroupBit, last, group);
  if (leaves < 0) return nullptr;
  if (leaves + groups == 0) return nullptr;
  if (leaves + groups == 1) return leaf ? leaf : group;
  return WalkChildren(parent, 0x7FFFFFFFu, h31, last);
}

bool EnsureChildIndex(ObjectNode* parent) {
  if (parent->mIndex.blocks) return true;
  void* blocks = std::calloc(1, sizeof(ChildIndexBlocks));
  if (!blocks) return false;
  parent->mIndex.blocks = static_cast<ChildIndexBlocks*>(blocks);
  parent->mIndex.count = 0;
  return true;
}

bool IndexChildNode(ObjectNode* parent, ObjectNode* child) {
  ChildHashIndex& index = parent->mIndex;
  if (!index.blocks || index.count >= kMaxChildNodes) return false;
  ChildIndexBlocks& k = *index.blocks;
  uint32_t w = child->mHashWord;
  uint32_t b = w >> 24;
  int32_t pos = 0;
  if (index.count > 0) {
    int32_t first, last;
    BucketRange(index, w, first, last);
    // Before the first entry that is not smaller: among equal words the newest comes first.
    pos = static_cast<int32_t>(std::lower_bound(k.hashes + first, k.hashes + last, w) - k.hashes);
  }
  for (uint32_t i = b + 1; i <= 256; ++i) ++k.starts[i];
  ++k.counts[b];
  int32_t tail = index.count - pos;
  std::memmove(k.hashes + pos + 1, k.hashes + pos, sizeof(uint32_t) * tail);
  std::memmove(k.nodes + pos + 1, k.nodes + pos, sizeof(ObjectNode*) * tail);
  k.hashes[pos] = w;
  k.nodes[pos] = child;
  ++index.count;
  return true;
}

void UnindexChildNode(ObjectNode* parent, ObjectNode* child) {
  ChildHashIndex& index = parent->mIndex;
  if (!index.blocks || index.count < 1) return;
  ChildIndexBlocks& k = *index.blocks;
  uint32_t w = child->mHashWord;
  uint32_t b = w >> 24;
  int32_t first, last;
  BucketRange(index, w, first, last);
  int32_t pos = static_cast<int32_t>(std::lower_bound(k.hashes + first, k.hashes + last, w) - k.hashes);
  while (pos < last && k.hashes[pos] == w && k.nodes[pos] != child) ++pos;
  if (pos >= last || k.hashes[pos] != w) return;  // not filed here
  for (uint32_t i = b + 1; i <= 256; ++i) --k.starts[i];
  --k.counts[b];
  int32_t tail = index.count - pos - 1;
  std::memmove(k.hashes + pos, k.hashes + pos + 1, sizeof(uint32_t) * tail);
  std::memmove(k.nodes + pos, k.nodes + pos + 1, sizeof(ObjectNode*) * tail);
  --index.count;
  k.hashes[index.count] = 0;
  k.nodes[index.count] = nullptr;
}

void InsertChildSorted(ObjectNode* parent, ObjectNode* node, DrawOrderKey key) {
  node->mParent = parent;
  node->mKey = key;
  ObjectNode* before = nullptr;  // the first sibling whose key is strictly greater
  // Keys usually arrive ascending: when the last child is not greater, no sibling is.
  if (parent->mLastChild && parent->mLastChild->mKey > key) {
    for (ObjectNode* s = parent->mFirstChild; s; s = s->mNext) {
      if (s->mKey > key) {
        before = s;
        break;
      }
    }
  }
  if (!before) {
    node->mPrev = parent->mLastChild;
    node->mNext = nullptr;
    if (parent->mLastChild) parent->mLastChild->mNext = node;
    else parent->mFirstChild = node;
    parent->mLastChild = node;
  } else {
    node->mNext = before;
    node->mPrev = before->mPrev;
    if (before->mPrev) before->mPrev->mNext = node;
    else parent->mFirstChild = node;
    before->mPrev = node;
  }
  ++parent->mChildCount;
}

void UnlinkChildNode(ObjectNode* parent, ObjectNode* node) {
  if (!parent || !node || node->mParent != parent || parent->mChildCount < 1) return;
  if (parent->mFirstChild == node) parent->mFirstChild = node->mNext;
  if (parent->mLastChild == node) parent->mLastChild = node->mPrev;
  if (node->mPrev) node->mPrev->mNext = node->mNext;
  if (node->mNext) node->mNext->mPrev = node->mPrev;
  --parent->mChildCount;
  if (parent->mChildCount == 0) parent->mFirstChild = parent->mLastChild = nullptr;
}

ObjectNode* DetachObjectNode(ObjectNode* node) {
  if (!node || !node->mParent) return nullptr;
  ObjectNode* parent = node->mParent;
  UnindexChildNode(parent, node);
  UnlinkChildNode(parent, node);
  node->mParent = node->mPrev = node->mNext = nullptr;
  return parent;
}

ObjectNode* CreateObjectNode(ObjectNode* root, std::string_view path, int groupFlag, DrawOrderKey key) {
  if (!root || path.data() == nullptr) {
    ReportScriptError(kErrNullObjectPath, true);
    return nullptr;
  }
  ObjectNode* parent = FindParentNode(path, root);
  if (!parent) return nullptr;
  if (parent->mChildCount >= kMaxChildNodes || parent->mIndex.count >= kMaxChildNodes) {
    // The index has a fixed size; a further child is refused rather than written past its end.
    ShowMessageBox(nullptr, "オブジェクトの数が多すぎます。一つのグループに置けるのは %d 個までです。\n[%s]",
                   kMaxChildNodes, path);
    ReportScriptError(kErrOutOfMemory, true);
    return nullptr;
  }
  std::string_view element = path.substr(LastElementStart(path));
  ObjectNode* node = new (std::nothrow) ObjectNode();
  char* name = new (std::nothrow) char[element.size() + 1];
  if (!node || !name || !EnsureChildIndex(parent)) {
    delete node;
    delete[] name;
    ReportScriptError(kErrOutOfMemory, true);
    return nullptr;
  }
  if (!element.empty()) std::memcpy(name, element.data(), element.size());
  name[element.size()] = '\0';
  node->mName = name;
  node->mNameLength = static_cast<uint32_t>(element.size());
  ++g_ObjectLookupCount;
  node->mGroup = groupFlag ? 1 : 0;
  node->mHashWord = NodeHashWord(element, node->mGroup != 0);
  node->mKey = key;
  IndexChildNode(parent, node);  // cannot fail: the index exists and has room
  InsertChildSorted(parent, node, key);
  return node;
}

int ChangeNodeSortKey(ObjectNode* node, DrawOrderKey key) {
  if (!node || !node->mParent) return 0;
  ObjectNode* parent = node->mParent;
  UnlinkChildNode(parent, node);
  InsertChildSorted(parent, node, key);
  return 1;
}

int SwapNodeKeys(ObjectNode* a, ObjectNode* b) {
  if (!a || !b) return 0;
  DrawOrderKey ka = a->mKey, kb = b->mKey;
  ChangeNodeSortKey(a, kb);
  ChangeNodeSortKey(b, ka);
  return 1;
}

int SwapNodeNames(ObjectNode* a, ObjectNode* b) {
  if (!a || !b || a == b) return 0;
  SwapNodeKeys(a, b);
  // Out of the index under the old words, exchange the names, then in again under words that carry each node's
  // own group flag: a group keeps its group word even when it takes a leaf's name.
  if (a->mParent) UnindexChildNode(a->mParent, a);
  if (b->mParent) UnindexChildNode(b->mParent, b);
  std::swap(a->mName, b->mName);
  std::swap(a->mNameLength, b->mNameLength);
  a->mHashWord = NodeHashWord(a->Name(), a->mGroup != 0);
  b->mHashWord = NodeHashWord(b->Name(), b->mGroup != 0);
  if (a->mParent) IndexChildNode(a->mParent, a);
  if (b->mParent) IndexChildNode(b->mParent, b);
  return 1;
}

ObjectNode* GetNthChildNode(const ObjectNode* node, int64_t n) {
  if (!node) return nullptr;
  if (n < 2) return node->mFirstChild;
  if (n > node->mChildCount) return nullptr;
  // From the nearer end of the list; the answer is the same.
  if (n > node->mChildCount / 2) {
    ObjectNode* c = node->mLastChild;
    for (int64_t i = node->mChildCount; i > n && c; --i) c = c->mPrev;
    return c;
  }
  ObjectNode* c = node->mFirstChild;
  for (int64_t i = 1; i < n && c; ++i) c = c->mNext;
  return c;
}

void FreeNodeStorage(ObjectNode* node) {
  if (!node) return;
  delete[] node->mName;
  std::free(node->mIndex.blocks);
  delete node;
}

ObjectNode* NewRootNode() {
  ObjectNode* node = new (std::nothrow) ObjectNode();
  char* name = new (std::nothrow) char[1];
  if (!node || !name) {
    delete node;
    delete[] name;
    return nullptr;
  }
  name[0] = '\0';
  node->mName = name;
  return node;
}
