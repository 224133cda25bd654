/*
 * Tests for layer records: the defaults of a new record, reference counting when two nodes share
 * one record, releasing a group, attaching pixel blocks, the 1 to 8192 size limit, the transparent
 * canvas made by MakeCgBuffer and freeing of the data table. Each test builds nodes under
 * CgRoot(), gets or shares their records, and checks the fields directly. Where a block or record
 * must be freed or must stay alive, the test writes into it or drops it and leaves the check to
 * AddressSanitizer and LeakSanitizer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/dirty_regions.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

class LayerRecordTest : public GraphicsTest {
 protected:
  // Makes a node at the path under CgRoot() with 0 and 1 as its last two arguments; groups in
  // these tests pass 1 where this passes 0, and FindObjectNode is then asked with the same 1.
  ObjectNode* Leaf(const std::string& path) { return CreateObjectNode(CgRoot(), path, 0, 1); }
};

TEST_F(LayerRecordTest, NewRecordDefaults) {
  LayerRecord* r = GetLayerRecord(Leaf("W0/a"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mRefCount, 1);
  EXPECT_EQ(r->mWidth, 1);
  EXPECT_EQ(r->mLoadedHeight, 1);
  EXPECT_EQ(r->mOpacity, 256);
  EXPECT_EQ(r->mMaskThreshold, 256);
  EXPECT_EQ(r->mVisible, 1);
  EXPECT_EQ(r->mGrey, 128);
  EXPECT_EQ(r->mColorTone, 0x808080);
  EXPECT_EQ(r->mGrey2, 128);
  EXPECT_EQ(r->mColorTone2, 0x808080);
  EXPECT_EQ(r->mScaleX, 10000);
  EXPECT_EQ(r->mScaleY, 10000);
  EXPECT_EQ(r->mRecordFlag, 1);
  EXPECT_EQ(r->mPixels, nullptr);
  EXPECT_EQ(r->mMaskName[0], '\0');
  EXPECT_EQ(r->mCrossFadeName[0], '\0');
  // A null node has no record.
  EXPECT_EQ(GetLayerRecord(nullptr), nullptr);
}

// The record lives while a node refers to it: the first deletion leaves it with the second node.
TEST_F(LayerRecordTest, SharedRecordSurvivesTheFirstDeletion) {
  ObjectNode* a = Leaf("W0/a");
  ObjectNode* b = Leaf("W0/b");
  LayerRecord* r = GetLayerRecord(a);
  uint8_t* block = AllocPixelBlock(4, 4);
  AttachCgPixels(r, block, 4, 4);
  // AttachLayerRecord returns the record it attached, and the second node raises the count from 1
  // to 2.
  EXPECT_EQ(AttachLayerRecord(b, r), r);
  EXPECT_EQ(r->mRefCount, 2);
  ReleaseObjectNode(a);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/a", 0), nullptr);
  ASSERT_EQ(FindObjectNode(CgRoot(), "W0/b", 0), b);
  EXPECT_EQ(LayerOf(b), r);
  EXPECT_EQ(r->mRefCount, 1);
  // A 4x4 block holds 64 pixel bytes, so index 63 is its last pixel byte.
  r->mPixels[63] = 7;  // still owned: ASan would catch a freed block
  ReleaseObjectNode(b);  // the last reference frees record and block (LeakSanitizer checks)
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/b", 0), nullptr);
}

TEST_F(LayerRecordTest, ReplacingAPayloadDropsItsReference) {
  ObjectNode* a = Leaf("W0/a");
  ObjectNode* b = Leaf("W0/b");
  LayerRecord* ra = GetLayerRecord(a);
  LayerRecord* rb = GetLayerRecord(b);
  ShareLayerRecord(b, ra);  // rb had one reference: it goes
  EXPECT_EQ(ra->mRefCount, 2);
  ShareLayerRecord(b, ra);  // sharing again with the same record changes nothing
  EXPECT_EQ(ra->mRefCount, 2);
  (void)rb;
  // A null node or a null record is refused, so the count stays at 2.
  ShareLayerRecord(nullptr, ra);
  ShareLayerRecord(a, nullptr);
  EXPECT_EQ(ra->mRefCount, 2);
}

TEST_F(LayerRecordTest, ReleasingAGroupReleasesItsChildrenAndForgetsScenes) {
  ObjectNode* g = CreateObjectNode(CgRoot(), "W0/g", 1, 1);
  GetLayerRecord(g)->mWindowRef = 1;
  GetLayerRecord(Leaf("W0/g/a"));
  CreateObjectNode(CgRoot(), "W0/g/inner", 1, 1);
  GetLayerRecord(Leaf("W0/g/inner/b"));
  // Windows 0 and 2 both point at the group, and the release must clear both pointers, not just
  // the first.
  g_Windows[0]->mSceneNode = g;
  g_Windows[2]->mSceneNode = g;
  ReleaseObjectNode(g);
  EXPECT_EQ(g_Windows[0]->mSceneNode, nullptr);
  EXPECT_EQ(g_Windows[2]->mSceneNode, nullptr);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0/g", 1), nullptr);
}

TEST_F(LayerRecordTest, AttachCgPixelsReplacesAndKeepsItsOwnBlock) {
  LayerRecord* r = GetLayerRecord(Leaf("W0/a"));
  uint8_t* first = AllocPixelBlock(2, 3);
  EXPECT_EQ(AttachCgPixels(r, first, 2, 3), 0);
  // The processed copy and its stamp are set so that the next attach can be seen to drop them.
  r->mProcessedBlock = AllocPixelBlock(2, 3, true);
  r->mProcessedStamp = 99;
  // The record's own block handed back keeps it; the processed copy goes.
  EXPECT_EQ(AttachCgPixels(r, first, 3, 2), 0);
  EXPECT_EQ(r->mOwnedBlock, first);
  EXPECT_EQ(r->mPixels, first);
  EXPECT_EQ(r->mProcessedBlock, nullptr);
  EXPECT_EQ(r->mProcessedStamp, 0u);
  EXPECT_EQ(r->mWidth, 3);
  EXPECT_EQ(r->mLoadedHeight, 2);
  // A 2x3 block has 24 pixel bytes, so index 23 is the last one, written after the re-attach.
  first[23] = 1;  // still alive
  uint8_t* second = AllocPixelBlock(5, 5);
  AttachCgPixels(r, second, 5, 5);  // the first block is freed (LeakSanitizer would see it otherwise)
  EXPECT_EQ(r->mPixels, second);
  uint8_t* orphan = AllocPixelBlock(1, 1);
  EXPECT_EQ(AttachCgPixels(nullptr, orphan, 1, 1), -1);
  FreePixelBlock(orphan);
}

TEST_F(LayerRecordTest, PictureSidesFrom1To8192) {
  struct SizeCase {
    int64_t w, h;
    bool ok;
  };
  const SizeCase cases[] = {
      {8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false}, {0, 5, false}, {5, -1, false},
  };
  for (const SizeCase& c : cases) {
    size_t boxes = MessageBoxes();
    uint8_t* block = AllocPixelBlock(c.w, c.h);
    EXPECT_EQ(block != nullptr, c.ok) << c.w << "x" << c.h;
    if (block) {
      size_t bytes = PixelBlockBytes(c.w, c.h, false);
      // The size is four bytes per pixel plus four, so 8192x1 gives 32772 bytes.
      EXPECT_EQ(bytes, static_cast<size_t>(c.w * c.h * 4 + 4));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
      // A stride of 4093 samples bytes across the whole block to check that it starts zeroed.
      for (size_t i = 0; i < bytes; i += 4093) EXPECT_EQ(block[i], 0);
      FreePixelBlock(block);
      EXPECT_EQ(MessageBoxes(), boxes);
    } else {
      // Each refused size adds exactly one message box naming X and Y, and reports running out of
      // memory.
      ASSERT_EQ(MessageBoxes(), boxes + 1);
      EXPECT_EQ(backend_->messageBoxes.back().text,
                "ＣＧサイズが大きすぎます。X=" + std::to_string(c.w) + ", Y=" + std::to_string(c.h));
      EXPECT_EQ(LastReport(), "メモリ不足です。");
    }
  }
  // With true, one more row is counted: 8192 * 4 * 8193 + 4.
  EXPECT_EQ(PixelBlockBytes(8192, 8192, true), size_t{8192} * 4 * 8193 + 4);
}

TEST_F(LayerRecordTest, MakeCgBufferMakesADirtyTransparentCanvas) {
  LayerRecord* r = MakeCgBuffer("W0/canvas", 8192, 3, 7);
  ASSERT_NE(r, nullptr);
  ObjectNode* n = FindObjectNode(CgRoot(), "W0/canvas", 1);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(LayerOf(n), r);
  EXPECT_EQ(n->mKey, 7);
  EXPECT_EQ(r->mWidth, 8192);
  EXPECT_EQ(r->mLoadedHeight, 3);
  EXPECT_EQ(r->mFullRedraw, 1);
  EXPECT_EQ(r->mDirtyPresent, 1);
  // The dirty rectangle covers the whole canvas: 8191 is width - 1 and 2 is height - 1.
  EXPECT_EQ(r->mDirtyRect.x1, 8191);
  EXPECT_EQ(r->mDirtyRect.y1, 2);
  // This is the last byte of 8192 * 3 pixels, and it is zero because the canvas starts
  // transparent.
  EXPECT_EQ(r->mPixels[8192 * 3 * 4 - 1], 0);
  // Its area, clipped to the screen, reached W0.
  LayerRecord* w0 = LayerOf(FindObjectNode(CgRoot(), "W0", 1));
  EXPECT_EQ(w0->mDirtyPresent, 1);
  // The canvas's right edge of 8191 arrives at W0 clipped to 639.
  EXPECT_EQ(w0->mDirtyRect.x1, 639);
  EXPECT_EQ(w0->mDirtyRect.y1, 2);
  EXPECT_EQ(ComposeNodeFull(n), 0);
}

// A refused size leaves no half-made node behind, in either direction.
TEST_F(LayerRecordTest, MakeCgBufferRefusalRemovesItsNode) {
  const struct {
    int64_t w, h;
  } cases[] = {{8193, 1}, {1, 8193}};
  for (const auto& c : cases) {
    EXPECT_EQ(MakeCgBuffer("W0/big", c.w, c.h, 1), nullptr);
    EXPECT_EQ(FindObjectNode(CgRoot(), "W0/big", 1), nullptr);
    EXPECT_EQ(LastReport(), "メモリ不足です。");
  }
  // Two refusals give two message boxes, and W0 is left with no child.
  EXPECT_EQ(MessageBoxes(), 2u);
  EXPECT_EQ(FindObjectNode(CgRoot(), "W0", 1)->mChildCount, 0);
  EXPECT_EQ(MakeCgBuffer("W0/no/parent", 4, 4, 1), nullptr);
  // A missing parent is reported with the name of the missing segment.
  EXPECT_EQ(LastReport(), "E100230 [no]");
}

TEST_F(LayerRecordTest, DataTableIsFreedWithTheRecord) {
  ObjectNode* n = Leaf("W0/t");
  LayerRecord* r = GetLayerRecord(n);
  r->mImageData = new ImageDataRecord();
  r->mImageData->fileBlock = new uint8_t[64];
  // FreeLayerDataTable frees the table and its fileBlock, then sets the pointer to null.
  FreeLayerDataTable(r);
  EXPECT_EQ(r->mImageData, nullptr);
  r->mImageData = new ImageDataRecord();
  r->mImageData->fileBlock = new uint8_t[64];
  ReleaseObjectNode(n);  // LeakSanitizer checks the table went too
}

}  // namespace
