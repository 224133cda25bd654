// The GIF decoder against giflib (an independent encoder and decoder) on random pictures, and on hand-built files
// for what giflib never writes: deferred clears, long comments, XMP and looping blocks, a missing trailer.
#include <random>

#include "graphics/codecs/gif_frames.h"
#include "graphics/image_decode.h"
#include "tests/graphics/decoder_fixture.h"
#include "tests/support/giflib_writer.h"

namespace {

class GifTest : public PureDecoderTest {
 public:
  // Builds `entries` packed 0xRRGGBB colours from the index times a fixed multiplier plus `seed`.
  // The mask leaves the top byte zero, so callers can OR in an alpha. Different seeds give
  // different tables, which lets a test tell a local table from the global one.
  static std::vector<uint32_t> Palette(int entries, uint32_t seed) {
    std::vector<uint32_t> colours(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) colours[size_t(i)] = (uint32_t(i) * 2654435761u + seed) & 0xFFFFFF;
    return colours;
  }
  // An empty result means giflib failed. The expectation prints giflib's error text and still
  // returns the empty vector, so the Decode that follows fails visibly.
  static std::vector<uint8_t> Encode(const GiflibPicture& p) {
    std::string error;
    std::vector<uint8_t> bytes = GiflibEncode(p, error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
  }
  // `at` fails the test on a frame the decoder did not store instead of reading past the table. It
  // needs gifFrames to be set, so it is only valid after a successful decode.
  const GifFrame& Frame(size_t i) const { return image_.gifFrames->frames.at(i); }
};

TEST_F(GifTest, RandomPicturesDecodeLikeGiflib) {
  std::mt19937 random(21);
  struct Case {
    int width, height, bits;
    bool interlaced;
    int transparentIndex;
  };
  std::vector<Case> cases;
  // One random size per bit depth 1..8, each plain and interlaced: 16 cases of 1..70 by 1..40.
  // Index 5 is transparent only from 3 bits up, where the palette has at least 8 entries.
  for (int bits = 1; bits <= 8; ++bits)
    for (bool interlaced : {false, true})
      cases.push_back({1 + int(random() % 70), 1 + int(random() % 40), bits, interlaced, bits >= 3 ? 5 : -1});
  cases.push_back({300, 200, 8, false, -1});  // long enough for full tables and clears
  cases.push_back({1, 1, 2, false, -1});
  // A width of 257 uses both bytes of the little-endian width field; it is interlaced over only 3
  // rows, with index 0 transparent.
  cases.push_back({257, 3, 4, true, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bits " << c.bits << " interlaced "
                                    << c.interlaced);
    GiflibPicture p;
    p.screenWidth = c.width;
    p.screenHeight = c.height;
    // The palette is full for the depth (e.g. 3 bits gives 8 entries), seeded by the depth.
    p.colours = Palette(1 << c.bits, uint32_t(c.bits));
    GiflibImage image;
    image.width = c.width;
    image.height = c.height;
    image.interlaced = c.interlaced;
    image.transparentIndex = c.transparentIndex;
    // Runs and noise, so that both long strings and short ones occur.
    for (int i = 0; i < c.width * c.height; ++i)
      image.indices.push_back(uint8_t(random() % 4 == 0 ? random() % (1u << c.bits) : (i / 7) % (1 << c.bits)));
    p.images.push_back(image);
    const std::vector<uint8_t> file = Encode(p);
    std::vector<std::vector<uint8_t>> reference;
    // giflib's own decode is the reference. The pixel loop below reads it as `y * width + x`, so
    // it holds the indices in display row order.
    ASSERT_TRUE(GiflibDecode(file, reference));
    ASSERT_EQ(Decode(kFileTypeGif, file), 0);
    ASSERT_EQ(image_.gifFrames->frames.size(), 1u);
    const GifFrame& f = Frame(0);
    // The decoder's index buffer must match giflib's for as many bytes as the reference holds.
    ASSERT_EQ(std::vector<uint8_t>(f.indices, f.indices + reference[0].size()), reference[0]);
    bool anyClear = false;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const uint8_t index = reference[0][size_t(y) * c.width + x];
        const bool clear = int(index) == c.transparentIndex;
        anyClear |= clear;
        // A transparent index keeps its RGB with alpha 0; any other index gets alpha 0xFF. For
        // example, colour 0x123456 becomes 0xFF123456.
        ASSERT_EQ(Pixel(x, y), (clear ? 0u : 0xFF000000u) | p.colours[index]) << x << "," << y;
      }
    // The flag follows the declared transparent index, whether or not any pixel uses it.
    EXPECT_EQ(image_.transparent, c.transparentIndex >= 0 ? 1 : 0);
    (void)anyClear;
  }
}

TEST_F(GifTest, InterlacedRowsAndLocalTables) {
  GiflibPicture p;
  p.screenWidth = 3;
  p.screenHeight = 10;
  p.colours = Palette(16, 1);
  GiflibImage first;
  first.width = 3;
  first.height = 10;
  first.interlaced = true;
  for (int k = 0; k < 10; ++k)
    for (int x = 0; x < 3; ++x) first.indices.push_back(uint8_t(k));  // stored row k holds index k
  // The second image is a plain copy with its own 16-entry table. The third copies the second and
  // then drops that table, so it must fall back to the global one.
  GiflibImage second = first;
  second.interlaced = false;
  second.localColours = Palette(16, 99);
  GiflibImage third = second;
  third.localColours.clear();
  p.images = {first, second, third};
  ASSERT_EQ(Decode(kFileTypeGif, Encode(p)), 0);
  const uint8_t order[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};  // image rows in the order they are stored
  // Interlaced passes store image rows 0 and 8, then 4, then 2 and 6, then the odd rows. So stored
  // row k lands on image row order[k]: stored row 2 goes to image row 4, whose first pixel must be
  // 2.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(Frame(0).indices[order[k] * 3], k) << k;
  ASSERT_EQ(image_.gifFrames->frames.size(), 3u);
  // The second image's local table is its own: frames 0 and 2 keep the global one.
  EXPECT_EQ(Frame(1).colours[3 * 1 + 2], uint8_t(Palette(16, 99)[1]));
  EXPECT_EQ(Frame(0).colours[3 * 1 + 2], uint8_t(Palette(16, 1)[1]));
  // Tables are kept as RGB byte triples, so colours[3 * 1 + 2] is entry 1's blue, compared with
  // the low byte of the packed colour. 16 * 3 bytes covers the whole table.
  EXPECT_EQ(std::memcmp(Frame(0).colours, Frame(2).colours, 16 * 3), 0);
  // The layer shows frame 0. Its image row 8 came from stored row 1, so index 1 in the global
  // colours; the plain later frames would put index 8 there.
  EXPECT_EQ(Pixel(0, 8), 0xFF000000u | p.colours[1]);
}

// Bytes put into a giflib file right before its first image.
std::vector<uint8_t> WithBlocksBeforeImage(std::vector<uint8_t> file, size_t globalEntries,
                                           const std::vector<uint8_t>& blocks) {
  // The 6-byte signature and 7-byte screen descriptor come first, then 3 bytes per global entry.
  // With 4 entries the blocks go in at offset 25.
  file.insert(file.begin() + long(13 + globalEntries * 3), blocks.begin(), blocks.end());
  return file;
}

TEST_F(GifTest, ExtensionsAreSkippedThroughTheirSubBlocks) {
  GiflibPicture p;
  p.screenWidth = 4;
  p.screenHeight = 2;
  p.colours = Palette(4, 3);
  GiflibImage image;
  image.width = 4;
  image.height = 2;
  image.indices = {0, 1, 2, 3, 3, 2, 1, 0};
  p.images = {image};
  const std::vector<uint8_t> plain = Encode(p);
  // A comment extension whose 300 bytes span two sub-blocks (255 then 45), ended by a zero-length
  // block. Skipping it must follow the length bytes, not the labels.
  std::vector<uint8_t> comment = {0x21, 0xFE, 255};
  comment.insert(comment.end(), 255, 'c');
  comment.push_back(45);
  comment.insert(comment.end(), 45, 'd');
  comment.push_back(0);
  // An application block with an 11-byte identifier, then one 200-byte sub-block.
  std::vector<uint8_t> xmp = {0x21, 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 200};
  xmp.insert(xmp.end(), 200, '<');
  xmp.push_back(0);
  // Its 3-byte sub-block is 1 followed by the little-endian count 5, 0, which must reach the frame
  // as loopCount 5.
  const std::vector<uint8_t> loop = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                     'E',  '2',  '.', '0', 3,   1,   5,   0,   0};
  const std::vector<uint8_t> unknown = {0x21, 0x7A, 2, 9, 9, 1, 8, 0};
  struct Case {
    const char* what;
    std::vector<uint8_t> blocks;
    int32_t loopCount;
  };
  const std::vector<Case> cases = {
      {"300-byte comment", comment, 1}, {"XMP", xmp, 1}, {"NETSCAPE loop", loop, 5}, {"unknown label", unknown, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Decode(kFileTypeGif, WithBlocksBeforeImage(plain, 4, c.blocks)), 0);
    EXPECT_EQ(Frame(0).loopCount, c.loopCount);
    EXPECT_EQ(std::vector<uint8_t>(Frame(0).indices, Frame(0).indices + 8), image.indices);
  }
  // No trailer.
  EXPECT_EQ(Decode(kFileTypeGif, std::vector<uint8_t>(plain.begin(), plain.end() - 1)), -1);
  // The failure leaves no frame table, shows no message box and does not abort the engine.
  EXPECT_EQ(image_.gifFrames, nullptr);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(Aborted());
}

// An LZW stream written by hand: codes of the width a decoder expects, least significant bit first.
struct CodeWriter {
  std::vector<uint8_t> bytes;
  // The writer starts at 9-bit codes, as an 8-bit minimum code size needs (256 clear, 257 end,
  // first free entry 258). `limit` is the value of `next` at which codes widen.
  uint32_t acc = 0, count = 0, width = 9, limit = 512, next = 258;
  bool first = true;
  // Codes are packed least significant bit first into `acc`, and whole bytes are moved out as they
  // fill.
  void Put(uint32_t code) {
    acc |= code << count;
    count += width;
    while (count >= 8) {
      bytes.push_back(uint8_t(acc));
      acc >>= 8;
      count -= 8;
    }
    if (code == 256) {  // a clear: the next code defines nothing
      first = true;
      return;
    }
    // Each code after the first one following a clear defines one entry. When `next` reaches
    // `limit` the width grows (512 gives 10 bits), capped at 12. Once `next` is 4096 nothing more
    // is defined and the width stays 12: the table is full and no clear has come.
    if (!first && next < 4096 && ++next >= limit && width < 12) {
      ++width;
      limit <<= 1;
    }
    first = false;
  }
  std::vector<uint8_t> Finish() {
    // Flushes the last partial byte.
    if (count) bytes.push_back(uint8_t(acc));
    return bytes;
  }
};

std::vector<uint8_t> GifWithData(int width, int height, const std::vector<uint8_t>& data, uint8_t minimum) {
  std::vector<uint8_t> f = {
      'G',  'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
      0xF7, 0,   0};
  // A global table of 256 entries, entry i being (i, 255 - i, 3i mod 256).
  for (int i = 0; i < 256; ++i) f.insert(f.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
  // An image descriptor at 0,0 covering the whole screen, with no local table and no interlace,
  // followed by the LZW minimum code size.
  f.insert(f.end(),
           {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0, minimum});
  // The code stream is cut into sub-blocks of at most 255 bytes, each preceded by its length. The
  // zero-length block and the trailer follow.
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    f.push_back(uint8_t(n));
    f.insert(f.end(), data.begin() + long(i), data.begin() + long(i + n));
  }
  f.push_back(0);
  f.push_back(0x3B);
  return f;
}

TEST_F(GifTest, ADeferredClearKeepsTheFullTable) {
  std::mt19937 random(4);
  CodeWriter w;
  w.Put(256);
  std::vector<uint8_t> literals;
  // 3,839 literals define entries 258..4095; 100 more at 12 bits define nothing.
  for (int i = 0; i < 3839 + 100; ++i) {
    literals.push_back(uint8_t(random()));
    w.Put(literals.back());
  }
  EXPECT_EQ(w.width, 12u);
  // Entry 258 + j is literal j followed by literal j + 1 (entry 258 comes from the second literal
  // after the clear). So 300 is j = 42, and 4095 is j = 3837. This also shows that the 100
  // full-table codes reset nothing.
  w.Put(300);   // literals 42 and 43
  w.Put(4095);  // literals 3837 and 3838
  w.Put(257);
  std::vector<uint8_t> expected = literals;
  expected.insert(expected.end(), {literals[42], literals[43], literals[3837], literals[3838]});
  // 3,939 literals plus the 4 from the two entries give a one-row picture 3,943 wide.
  const int width = int(expected.size());
  ASSERT_EQ(Decode(kFileTypeGif, GifWithData(width, 1, w.Finish(), 8)), 0);
  EXPECT_EQ(std::vector<uint8_t>(Frame(0).indices, Frame(0).indices + width), expected);
  // The last pixel is literal 3838 through the global table (i, 255 - i, 3i), packed as
  // 0xFFRRGGBB.
  EXPECT_EQ(Pixel(width - 1, 0), 0xFF000000u | uint32_t(literals[3838]) << 16 | uint32_t(255 - literals[3838]) << 8 |
                                     uint8_t(literals[3838] * 3));
}

TEST_F(GifTest, SizesAndCoverage) {
  GiflibPicture p;
  p.screenWidth = 6;
  p.screenHeight = 5;
  p.colours = Palette(4, 7);
  GiflibImage image;
  image.left = 2;
  image.top = 1;
  image.width = 6;  // past the screen's right edge: clipped
  image.height = 2;
  image.indices.assign(12, 3);
  p.images = {image};
  ASSERT_EQ(Decode(kFileTypeGif, Encode(p)), 0);
  // The layer takes the screen size, not the image's.
  EXPECT_EQ(image_.width, 6);
  EXPECT_EQ(image_.height, 5);
  EXPECT_EQ(image_.transparent, 1);  // part of the screen is uncovered
  // The image covers x 2..5 (clipped) and y 1..2. Points left of it or below it stay transparent
  // black, and (5, 2) shows index 3.
  EXPECT_EQ(Pixel(0, 0), 0u);
  EXPECT_EQ(Pixel(5, 2), 0xFF000000u | p.colours[3]);
  EXPECT_EQ(Pixel(1, 1), 0u);
  EXPECT_EQ(Pixel(2, 3), 0u);
  // Screen sides of 0 or above 8192 fail with 100091.
  for (int side : {0, 8193}) {
    ClearReports();
    std::vector<uint8_t> file = Encode(p);
    // Bytes 6 and 7 are the screen width, little-endian; 8193 is written as 0x01, 0x20.
    file[6] = uint8_t(side);
    file[7] = uint8_t(side >> 8);
    EXPECT_EQ(Decode(kFileTypeGif, file), -1);
    EXPECT_EQ(LastReport(), "E100091 [cg\\pic]");
  }
  ClearReports();
  // Three bytes fail without aborting the engine.
  EXPECT_EQ(Decode(kFileTypeGif, {'G', 'I', 'F'}), -1);
  EXPECT_FALSE(Aborted());
}

TEST_F(GifTest, FramesPastTheTableAreSkipped) {
  GiflibPicture p;
  p.screenWidth = p.screenHeight = 1;
  p.colours = Palette(2, 9);
  GiflibImage image;
  image.indices = {1};
  // kGifMaxFrames + 2 one-pixel frames; all but the last use index 1.
  p.images.assign(kGifMaxFrames + 2, image);
  p.images.back().indices = {0};  // skipped: frame 8,193
  ASSERT_EQ(Decode(kFileTypeGif, Encode(p)), 0);
  // Frames past the table's size are dropped, but the decode still succeeds.
  EXPECT_EQ(image_.gifFrames->frames.size(), size_t(kGifMaxFrames));
  // The last kept frame is an index-1 one, so the index-0 frame never reached the table.
  EXPECT_EQ(Frame(kGifMaxFrames - 1).indices[0], 1);
  EXPECT_EQ(Pixel(0, 0), 0xFF000000u | p.colours[1]);
}

// Through the decode thread: the frame table goes to the layer and is freed with it.
TEST_F(GifTest, TheLayerKeepsTheFrames) {
  EngineParts parts;
  parts.decodeThread = true;
  // The decode goes through the decode thread.
  ASSERT_TRUE(engine_.Start(parts));
  GiflibPicture p;
  p.screenWidth = 2;
  p.screenHeight = 2;
  p.colours = Palette(2, 5);
  GiflibImage image;
  image.width = image.height = 2;
  image.indices = {0, 1, 1, 0};
  p.images = {image, image};
  // Two frames after each round means the second load does not add to the table left by the first.
  for (int round = 0; round < 2; ++round) {
    LoadedFile file = FileOf(Encode(p));
    ASSERT_EQ(RequestImageDecode("cg\\a.gif", file, layer_, kFileTypeGif).result, 0);
    ASSERT_NE(layer_->mGifFrames, nullptr);
    EXPECT_EQ(layer_->mGifFrames->frames.size(), 2u);
  }
  // Alpha of pixel (1, 0), index 1 with no transparent index, so opaque.
  EXPECT_EQ(layer_->mPixels[4 * 1 + 3], 255);
}

}  // namespace
