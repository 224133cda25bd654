/*
 * Tests the object tree under the CG root that GraphicsTest provides. It covers node creation from
 * slash paths and sibling order by signed draw-order key, with equal keys kept in arrival order.
 * It also covers each parent's hash index used by lookups, leaf and group nodes sharing a name,
 * swaps, detaching, and the per-parent child limit. ExpectConsistent states the invariants that
 * tie a parent's doubly linked child list to its index of 256 buckets keyed by the top byte of
 * each hash word, and most tests end by calling it. Error paths are observed through the fixture's
 * LastReport, Aborted and MessageBoxes.
 */
#include "objects/object_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/hash.h"
#include "graphics/layer_record.h"
#include "objects/object_path.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

class ObjectTreeTest : public GraphicsTest {
 protected:
  // Mode 1 asks for a group, so this finds the W0 group under the CG root.
  ObjectNode* W0() { return FindObjectNode(CgRoot(), "W0", 1); }
  // `path` is root-relative, e.g. `W0/a`. The elements before the last must already exist, or
  // creation fails (see CreationErrors).
  ObjectNode* Make(const std::string& path, int group, DrawOrderKey key) {
    return CreateObjectNode(CgRoot(), path, group, key);
  }
  // Names in list order, which is draw order.
  static std::vector<std::string> ChildNames(const ObjectNode* parent) {
    std::vector<std::string> names;
    for (ObjectNode* c = parent->mFirstChild; c; c = c->mNext) names.emplace_back(c->Name());
    return names;
  }
};

// Everything a parent's index and child list must agree on.
void ExpectConsistent(const ObjectNode* parent) {
  int32_t listed = 0;
  const ObjectNode* prev = nullptr;
  // Each child points back to the parent and to its predecessor, and keys never decrease along the
  // list.
  for (const ObjectNode* c = parent->mFirstChild; c; prev = c, c = c->mNext) {
    ++listed;
    ASSERT_EQ(c->mParent, parent);
    ASSERT_EQ(c->mPrev, prev);
    if (prev) {
      ASSERT_LE(prev->mKey, c->mKey);
    }
    // The stored hash word must match the node's current name and group flag; a swap that moved a
    // name without rehashing fails here.
    ASSERT_EQ(c->mHashWord, NodeHashWord(c->Name(), c->mGroup != 0));
  }
  ASSERT_EQ(parent->mLastChild, prev);
  ASSERT_EQ(listed, parent->mChildCount);
  // A parent without index blocks must have no children.
  if (!parent->mIndex.blocks) {
    ASSERT_EQ(listed, 0);
    return;
  }
  const ChildIndexBlocks& k = *parent->mIndex.blocks;
  ASSERT_EQ(parent->mIndex.count, listed);
  // `starts` is a prefix sum of `counts`, with one extra entry holding the total.
  ASSERT_EQ(k.starts[256], listed);
  int32_t pos = 0;
  // Bucket b covers positions starts[b] to starts[b]+counts[b]-1, and every hash there has top
  // byte b.
  for (int b = 0; b < 256; ++b) {
    ASSERT_EQ(k.starts[b], pos) << b;
    for (int i = 0; i < k.counts[b]; ++i, ++pos) ASSERT_EQ(k.hashes[pos] >> 24, static_cast<uint32_t>(b));
  }
  ASSERT_EQ(pos, listed);
  // Hashes ascend across the whole array, and `nodes` runs parallel to `hashes`.
  for (int32_t i = 0; i < listed; ++i) {
    if (i > 0) {
      ASSERT_LE(k.hashes[i - 1], k.hashes[i]);
    }
    ASSERT_EQ(k.hashes[i], k.nodes[i]->mHashWord);
    ASSERT_EQ(k.nodes[i]->mParent, parent);
  }
  // Slots past the used count, up to kMaxChildNodes, must be null.
  for (int32_t i = listed; i < kMaxChildNodes; ++i) ASSERT_EQ(k.nodes[i], nullptr);
  // Each listed child appears exactly once in the index.
  for (const ObjectNode* c = parent->mFirstChild; c; c = c->mNext)
    ASSERT_EQ(std::count(k.nodes, k.nodes + listed, c), 1);
}

TEST_F(ObjectTreeTest, SystemObjects) {
  for (ObjectNode* root : g_ObjectRoots) {
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mParent, nullptr);
    EXPECT_EQ(root->mNameLength, 0u);
    EXPECT_EQ(root->mGroup, 0);
  }
  EXPECT_EQ(g_CurrentObjectPaths[kKindCg], "W0");
  EXPECT_EQ(g_CurrentObjectPaths[kKindMenu], "M0");
  // The task kind has an empty current path and no children, unlike the CG, menu and sound kinds.
  EXPECT_EQ(g_CurrentObjectPaths[kKindTask], "");
  EXPECT_EQ(g_CurrentObjectPaths[kKindSound], "S0");
  EXPECT_NE(FindObjectNode(g_ObjectRoots[kKindMenu], "M0", 1), nullptr);
  EXPECT_NE(FindObjectNode(g_ObjectRoots[kKindSound], "S0", 1), nullptr);
  EXPECT_EQ(g_ObjectRoots[kKindTask]->mChildCount, 0);
  // The CG root and W0 carry records of the logical screen size; W0 has a picture to draw into.
  LayerRecord* root = LayerOf(CgRoot());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->mWidth, 640);
  EXPECT_EQ(root->mLoadedHeight, 480);
  LayerRecord* w0 = LayerOf(W0());
  ASSERT_NE(w0, nullptr);
  EXPECT_EQ(w0->mWidth, 640);
  EXPECT_EQ(w0->mHeight, 480);
  ASSERT_NE(w0->mPixels, nullptr);
  // Reading the last byte of a 640×480 buffer at four bytes per pixel checks that the buffer
  // reaches that size and that the byte is zero.
  EXPECT_EQ(w0->mPixels[640 * 480 * 4 - 1], 0);
}

TEST_F(ObjectTreeTest, HashWordsCarryTheGroupFlag) {
  ObjectNode* leaf = Make("W0/abc", 0, 1);
  ObjectNode* group = Make("W0/abc", 1, 1);
  ObjectNode* empty = Make("W0/", 0, 1);
  ASSERT_TRUE(leaf && group && empty);
  // Leaf and group words for one name differ only in the top bit, so the two kinds land in
  // different buckets. An empty name hashes to 0.
  EXPECT_EQ(leaf->mHashWord, 0x13577C9Bu);
  EXPECT_EQ(group->mHashWord, 0x93577C9Bu);
  EXPECT_EQ(empty->mHashWord, 0u);
  EXPECT_STREQ(leaf->mName, "abc");
  EXPECT_EQ(leaf->mNameLength, 3u);
  // A name longer than a block, with a 3-byte tail, and bytes above 0x7F.
  std::string sjis = "\x83\x65\x83\x58\x83\x67xyz";
  ObjectNode* n = Make("W0/" + sjis, 0, 1);
  // For a leaf, the word is MurmurHash2 of the name with the top bit cleared.
  EXPECT_EQ(n->mHashWord, MurmurHash2(sjis) & 0x7FFFFFFFu);
}

TEST_F(ObjectTreeTest, EqualKeysKeepArrivalOrder) {
  ObjectNode* g = Make("W0/g", 1, 5);
  ASSERT_NE(g, nullptr);
  Make("W0/g/a", 0, 10);
  Make("W0/g/b", 0, 5);
  Make("W0/g/c", 0, 10);
  Make("W0/g/d", 0, -3);
  Make("W0/g/e", 0, 5);
  // Keys 10, 5, 10, -3, 5 sort to d(-3), b(5), e(5), a(10), c(10); equal keys keep creation order.
  EXPECT_EQ(ChildNames(g), (std::vector<std::string>{"d", "b", "e", "a", "c"}));
  // A node given a key equal to a sibling's goes after it.
  ObjectNode* d = FindObjectNode(CgRoot(), "W0/g/d", 0);
  // Returns 1 on success; a null node or a parentless node gives 0.
  EXPECT_EQ(ChangeNodeSortKey(d, 10), 1);
  EXPECT_EQ(ChildNames(g), (std::vector<std::string>{"b", "e", "a", "c", "d"}));
  ObjectNode* a = FindObjectNode(CgRoot(), "W0/g/a", 0);
  EXPECT_EQ(ChangeNodeSortKey(a, 10), 1);  // its own key: it moves behind its equals
  EXPECT_EQ(ChildNames(g), (std::vector<std::string>{"b", "e", "c", "d", "a"}));
  EXPECT_EQ(ChangeNodeSortKey(nullptr, 1), 0);
  EXPECT_EQ(ChangeNodeSortKey(CgRoot(), 1), 0);  // no parent
  // Extreme keys compare as signed 64-bit values.
  Make("W0/g/min", 0, INT64_MIN);
  Make("W0/g/max", 0, INT64_MAX);
  EXPECT_EQ(ChildNames(g).front(), "min");
  EXPECT_EQ(ChildNames(g).back(), "max");
  ExpectConsistent(g);
}

TEST_F(ObjectTreeTest, LeafAndGroupOfOneNameAreBothFound) {
  ObjectNode* leaf = Make("W0/x", 0, 1);
  ObjectNode* group = Make("W0/x", 1, 2);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/x", 0), leaf);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/x", 1), group);
  // The leaf has key 1 and the group key 2, so mode 2 returns the leaf.
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/x", 2), leaf);  // either kind: the first in draw order
  EXPECT_EQ(FindChildNode(W0(), "x"), group);
  // A path through the name goes through the group only.
  ObjectNode* inner = Make("W0/x/y", 0, 1);
  EXPECT_EQ(inner->mParent, group);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/x/y", 0), inner);
  // A missing middle element yields null, and the later check shows that nothing was reported.
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/nothere/y", 0), nullptr);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/y", 0), nullptr);
  EXPECT_FALSE(Aborted());  // a lookup reports nothing
}

TEST_F(ObjectTreeTest, DuplicateNamesFollowDrawOrderAndFilingOrder) {
  ObjectNode* g1 = Make("W0/d", 1, 20);
  ObjectNode* g2 = Make("W0/d", 1, 10);
  ObjectNode* l1 = Make("W0/d", 0, 5);
  ObjectNode* l2 = Make("W0/d", 0, 30);
  // Draw order by key is l1(5), g2(10), g1(20), l2(30).
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/d", 1), g2);  // first group in draw order
  EXPECT_EQ(FindChildNode(W0(), "d"), g2);
  // Mode 0 returns the most recently filed leaf, not the first in draw order.
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/d", 0), l2);  // the most recently filed leaf
  // Mode 7 gives the same answer as mode 2 here: the first node of either kind.
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/d", 7), l1);  // first of either kind in draw order
  ChangeNodeSortKey(g1, 1);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/d", 1), g1);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/d", 7), g1);
  ExpectConsistent(W0());
}

TEST_F(ObjectTreeTest, CreationErrors) {
  EXPECT_EQ(Make("W0/missing/a", 0, 1), nullptr);
  // The report names the missing element and the run is marked aborted.
  EXPECT_EQ(LastReport(), "E100230 [missing]");
  EXPECT_TRUE(Aborted());
  EXPECT_EQ(CreateObjectNode(CgRoot(), std::string_view(), 0, 1), nullptr);
  EXPECT_EQ(LastReport(), "E900020");
  EXPECT_EQ(CreateObjectNode(nullptr, "a", 0, 1), nullptr);
  EXPECT_EQ(FindParentNode("a/b", nullptr), nullptr);
  EXPECT_EQ(FindObjectNode(nullptr, "a", 0), nullptr);
}

TEST_F(ObjectTreeTest, FullParentRefusesItsNextChild) {
  ObjectNode* g = Make("W0/full", 1, 1);
  // Children alternate leaf and group, with keys equal to their index.
  for (int i = 0; i < kMaxChildNodes; ++i) ASSERT_NE(Make("W0/full/n" + std::to_string(i), i % 2, i), nullptr) << i;
  EXPECT_FALSE(Aborted());
  EXPECT_EQ(Make("W0/full/one-more", 0, 1), nullptr);
  EXPECT_TRUE(Aborted());
  // A full parent reports this fixed message and shows exactly one message box.
  EXPECT_EQ(LastReport(), "メモリ不足です。");
  ASSERT_EQ(MessageBoxes(), 1u);
  EXPECT_EQ(g->mChildCount, kMaxChildNodes);
  ExpectConsistent(g);
  // Every child is still found.
  for (int i = 0; i < kMaxChildNodes; i += 97)
    EXPECT_NE(FindObjectNode(CgRoot(), "W0/full/n" + std::to_string(i), i % 2), nullptr) << i;
  // Room made by a deletion can be used again.
  ReleaseObjectNode(FindObjectNode(CgRoot(), "W0/full/n0", 0));
  EXPECT_NE(Make("W0/full/again", 0, 1), nullptr);
  ExpectConsistent(g);
}

TEST_F(ObjectTreeTest, SwappedNodesAreFoundByTheirNewNames) {
  struct SwapCase {
    int groupA, groupB;
  };
  // Covers all four leaf/group pairings; `n` gives each case fresh names so cases do not collide.
  const SwapCase cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  int n = 0;
  for (const SwapCase& c : cases) {
    std::string pa = "W0/a" + std::to_string(n), pb = "W0/b" + std::to_string(n);
    ++n;
    ObjectNode* a = Make(pa, c.groupA, 1);
    ObjectNode* b = Make(pb, c.groupB, 2);
    // Both nodes get layer records before the swap.
    GetLayerRecord(a);
    GetLayerRecord(b);
    EXPECT_EQ(SwapObjectNodes(a, b, 0), 0);
    EXPECT_EQ(a->Name(), pb.substr(3));
    EXPECT_EQ(b->Name(), pa.substr(3));
    EXPECT_EQ(a->mKey, 2);
    EXPECT_EQ(b->mKey, 1);
    // Each node keeps its kind; each name finds the node that bears it, in every mode.
    EXPECT_EQ(FindObjectNode(CgRoot(), pb, a->mGroup ? 1 : 0), a);
    EXPECT_EQ(FindObjectNode(CgRoot(), pa, b->mGroup ? 1 : 0), b);
    EXPECT_EQ(FindObjectNode(CgRoot(), pb, a->mGroup ? 0 : 1), nullptr);
    EXPECT_EQ(FindObjectNode(CgRoot(), pa, b->mGroup ? 0 : 1), nullptr);
    EXPECT_EQ(FindObjectNode(CgRoot(), pb, 2), a);
    EXPECT_EQ(FindObjectNode(CgRoot(), pa, 2), b);
    if (a->mGroup) {
      EXPECT_EQ(FindChildNode(W0(), pb.substr(3)), a);
    }
  }
  ExpectConsistent(W0());
}

TEST_F(ObjectTreeTest, SwapModesExchangeLayerFields) {
  for (int mode = 0; mode <= 2; ++mode) {
    ObjectNode* a = Make("W0/sa" + std::to_string(mode), 0, 1);
    ObjectNode* b = Make("W0/sb" + std::to_string(mode), 0, 2);
    LayerRecord* ra = GetLayerRecord(a);
    LayerRecord* rb = GetLayerRecord(b);
    // Values are set only on `ra`; `rb` keeps its defaults, opacity 256, visible 1 and grey 128,
    // as the checks below show.
    ra->mX = 1, ra->mY = 2, ra->mX100 = 100, ra->mY100 = 200, ra->mVisible = 0, ra->mOpacity = 10;
    ra->mMaskThreshold = 20, ra->mMaskSoftness = 30, ra->mBlendMode = 4, ra->mGrey = 5;
    SwapObjectNodes(a, b, mode);
    // Records stay with their nodes; only the named fields move.
    EXPECT_EQ(LayerOf(a), ra);
    // Mode 0 moves only names and keys. Mode 1 also exchanges the position fields (mX, mY, mX100,
    // mY100). Mode 2 also exchanges visibility, opacity, mask and blend. mGrey is never exchanged.
    EXPECT_EQ(rb->mX, mode >= 1 ? 1 : 0) << mode;
    EXPECT_EQ(rb->mY100, mode >= 1 ? 200 : 0) << mode;
    EXPECT_EQ(ra->mX, mode >= 1 ? 0 : 1) << mode;
    EXPECT_EQ(rb->mOpacity, mode == 2 ? 10 : 256) << mode;
    EXPECT_EQ(rb->mVisible, mode == 2 ? 0 : 1) << mode;
    EXPECT_EQ(rb->mMaskSoftness, mode == 2 ? 30 : 0) << mode;
    EXPECT_EQ(rb->mBlendMode, mode == 2 ? 4 : 0) << mode;
    EXPECT_EQ(rb->mGrey, 128) << mode;  // never exchanged
  }
  EXPECT_EQ(SwapObjectNodes(nullptr, W0(), 2), 0);
  EXPECT_EQ(SwapNodeKeys(nullptr, W0()), 0);
}

// GetNthChildNode is 1-based and clamps counts below 1 to the first child. Past the count, on a
// null node or on a childless leaf, it returns null.
TEST_F(ObjectTreeTest, NthChild) {
  ObjectNode* g = Make("W0/nth", 1, 1);
  for (int i = 0; i < 9; ++i) Make("W0/nth/" + std::to_string(i), 0, i);
  EXPECT_EQ(GetNthChildNode(g, -5)->Name(), "0");
  EXPECT_EQ(GetNthChildNode(g, 1)->Name(), "0");
  EXPECT_EQ(GetNthChildNode(g, 2)->Name(), "1");
  EXPECT_EQ(GetNthChildNode(g, 8)->Name(), "7");
  EXPECT_EQ(GetNthChildNode(g, 9)->Name(), "8");
  EXPECT_EQ(GetNthChildNode(g, 10), nullptr);
  EXPECT_EQ(GetNthChildNode(nullptr, 1), nullptr);
  EXPECT_EQ(GetNthChildNode(FindObjectNode(CgRoot(), "W0/nth/3", 0), 1), nullptr);
}

TEST_F(ObjectTreeTest, DetachTwiceChangesNothing) {
  ObjectNode* a = Make("W0/da", 0, 1);
  ObjectNode* b = Make("W0/db", 0, 2);
  // Returns the former parent; a second call finds no parent and returns null.
  EXPECT_EQ(DetachObjectNode(a), W0());
  EXPECT_EQ(DetachObjectNode(a), nullptr);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/da", 0), nullptr);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/db", 0), b);
  ExpectConsistent(W0());
  // A detached node is no longer reachable from the tree, so its storage is freed directly.
  FreeNodeStorage(a);
}

// Thousands of creations, deletions, re-keyings and swaps over two parents: after each step the index agrees with
// the child list, and every lookup mode answers what a walk of the list answers.
TEST_F(ObjectTreeTest, RandomisedIndexAgreesWithChildList) {
  ObjectNode* parents[2] = {Make("W0/p0", 1, 1), Make("W0/p1", 1, 2)};
  // A fixed seed makes every failure reproducible.
  std::mt19937 rng(12345);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  std::vector<ObjectNode*> nodes;
  for (int step = 0; step < 4000; ++step) {
    int op = pick(10);
    int p = pick(2);
    // Only 60 names, so duplicates and leaf/group pairs of one name are common.
    std::string name = "n" + std::to_string(pick(60));  // few names: duplicates and leaf/group pairs
    // Creation happens 40% of the time, and always while fewer than two nodes exist, so the other
    // operations have nodes to pick. Keys run from -10 to 9.
    if (op < 4 || nodes.size() < 2) {
      ObjectNode* n = CreateObjectNode(parents[p], name, pick(2), pick(20) - 10);
      ASSERT_NE(n, nullptr);
      nodes.push_back(n);
    } else if (op < 6) {
      size_t i = pick(static_cast<int>(nodes.size()));
      ReleaseObjectNode(nodes[i]);
      nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (op < 7) {
      ChangeNodeSortKey(nodes[pick(static_cast<int>(nodes.size()))], pick(20) - 10);
    } else if (op < 8) {
      // Both picks may land on the same node or on children of different parents.
      SwapNodeKeys(nodes[pick(static_cast<int>(nodes.size()))], nodes[pick(static_cast<int>(nodes.size()))]);
    } else {
      SwapObjectNodes(nodes[pick(static_cast<int>(nodes.size()))], nodes[pick(static_cast<int>(nodes.size()))], 0);
    }
    // Checks run every 50 steps and on every step from 3900 on.
    if (step % 50 != 0 && step < 3900) continue;
    for (ObjectNode* parent : parents) {
      ExpectConsistent(parent);
      for (int k = 0; k < 60; ++k) {
        std::string nm = "n" + std::to_string(k);
        ObjectNode* firstGroup = nullptr;
        ObjectNode* firstAny = nullptr;
        bool anyLeaf = false;
        // The list walk is the reference. Mode 0 is only checked for existence and shape, because
        // it follows filing order rather than list order.
        for (ObjectNode* c = parent->mFirstChild; c; c = c->mNext) {
          if (c->Name() != nm) continue;
          if (!firstAny) firstAny = c;
          if (c->mGroup && !firstGroup) firstGroup = c;
          if (!c->mGroup) anyLeaf = true;
        }
        ASSERT_EQ(FindObjectNode(parent, nm, 1), firstGroup) << step << " " << nm;
        ASSERT_EQ(FindChildNode(parent, nm), firstGroup) << step << " " << nm;
        ASSERT_EQ(FindObjectNode(parent, nm, 2), firstAny) << step << " " << nm;
        ObjectNode* leaf = FindObjectNode(parent, nm, 0);
        ASSERT_EQ(leaf != nullptr, anyLeaf) << step << " " << nm;
        if (leaf) {
          ASSERT_EQ(leaf->Name(), nm);
          ASSERT_EQ(leaf->mGroup, 0);
          ASSERT_EQ(leaf->mParent, parent);
        }
      }
    }
  }
  EXPECT_FALSE(Aborted());
}

}  // namespace
