// GIF (type 4): every image of the file is decoded into a frame record of colour indices; at the trailer frame 0
// is drawn on a canvas of the logical screen's size. Extensions are skipped through their sub-blocks, so an
// unknown one never derails the walk.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/pixel_alloc.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/gif_frames.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/pixel_block.h"

void FreeGifFrameTable(GifFrameTable* table) {
  if (!table) return;
  for (GifFrame& f : table->frames) FreeZeroed(f.indices);
  delete table;
}

void GifFrameTableDeleter::operator()(GifFrameTable* table) const { FreeGifFrameTable(table); }

namespace {

constexpr uint32_t kLzwCodes = 4096;
constexpr uint16_t kNoCode = 4098;

// The file cursor: past the end every byte reads as 0 and `ended` is set.
struct GifReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool ended = false;

  uint8_t Byte() {
    if (pos >= size) {
      ended = true;
      return 0;
    }
    return data[pos++];
  }
  uint16_t Word() {
    const uint8_t lo = Byte();
    return static_cast<uint16_t>(lo | Byte() << 8);
  }
  void Bytes(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = Byte();
  }
  // Reads the next data sub-block into `out` (up to 255 bytes); its length, 0 at the terminator or the end.
  size_t SubBlock(uint8_t* out) {
    const uint8_t n = Byte();
    Bytes(out, n);
    return ended ? 0 : n;
  }
};

// Skips data sub-blocks up to and including the zero-length terminator.
void SkipGifSubBlocks(GifReader& r) {
  uint8_t scratch[255];
  while (r.SubBlock(scratch) != 0) {
  }
}

// The LZW state of one image.
struct GifLzw {
  GifReader* reader = nullptr;
  uint32_t minimum = 0, clear = 0, end = 0, next = 0, width = 0, limit = 0;
  uint32_t previous = kNoCode;
  uint32_t bits = 0, bitCount = 0;
  uint8_t block[255] = {};
  size_t blockPos = 0, blockLen = 0;
  bool dataEnded = false;
  uint16_t prefix[kLzwCodes];
  uint8_t suffix[kLzwCodes];
  uint8_t stack[kLzwCodes];
  size_t depth = 0;      // indices still on the stack, for the next row
  bool stopped = false;  // the image's data is used up or broken

  void Reset() {
    for (uint16_t& p : prefix) p = kNoCode;
    next = end + 1;
    width = minimum + 1;
    limit = 1u << width;
    previous = kNoCode;
  }
};

// The next byte of the image data, reading sub-blocks as they are used up; false once the data has ended.
bool NextGifBlockByte(GifLzw& s, uint8_t& byte) {
  while (s.blockPos >= s.blockLen) {
    if (s.dataEnded) return false;
    s.blockLen = s.reader->SubBlock(s.block);
    s.blockPos = 0;
    if (s.blockLen == 0) {
      s.dataEnded = true;
      return false;
    }
  }
  byte = s.block[s.blockPos++];
  return true;
}

// The next code of the current width, least significant bit first; false once the data has ended.
bool ReadGifCode(GifLzw& s, uint32_t& code) {
  while (s.bitCount < s.width) {
    uint8_t byte = 0;
    if (!NextGifBlockByte(s, byte)) return false;
    s.bits |= uint32_t{byte} << s.bitCount;
    s.bitCount += 8;
  }
  code = s.bits & ((1u << s.width) - 1);
  s.bits >>= s.width;
  s.bitCount -= s.width;
  return true;
}

// The first index of a code's string: prefix links followed down to a literal, at most 4,096 steps.
uint32_t FindChainRoot(const uint16_t* prefix, uint32_t code, uint32_t clear) {
  for (uint32_t steps = 0; code > clear && code < kLzwCodes && steps < kLzwCodes; ++steps) code = prefix[code];
  return code;
}

// Decodes the next `count` colour indices into `out`: first what is left of the last string, then new codes. Once
// the data is used up, the end code is met or an error is found, the image's remaining indices stay as they are
// (0): nothing further could be decoded.
void DecodeGifLzw(GifLzw& s, uint8_t* out, size_t count) {
  size_t written = 0;
  while (s.depth > 0 && written < count) out[written++] = s.stack[--s.depth];
  while (written < count && !s.stopped) {
    uint32_t code = 0;
    if (!ReadGifCode(s, code) || code == s.end) {
      s.stopped = true;
      return;
    }
    if (code == s.clear) {
      s.Reset();
      continue;
    }
    uint32_t first;
    size_t depth = 0;
    if (code < s.clear) {
      s.stack[depth++] = static_cast<uint8_t>(code);
      first = code;
    } else {
      uint32_t walk = code;
      bool bad = s.previous == kNoCode;  // a string code with nothing before it
      if (!bad && (code >= s.next || s.prefix[code] == kNoCode)) {
        // Only the code about to be defined may be used before its definition: previous + its own first index.
        bad = code != s.next || s.next >= kLzwCodes;
        if (!bad) {
          s.stack[depth++] = static_cast<uint8_t>(FindChainRoot(s.prefix, s.previous, s.clear));
          walk = s.previous;
        }
      }
      while (!bad && walk > s.clear) {
        bad = depth >= kLzwCodes - 1 || walk >= kLzwCodes;
        if (bad) break;
        s.stack[depth++] = s.suffix[walk];
        walk = s.prefix[walk];
      }
      if (bad || walk >= s.clear) {
        s.stopped = true;
        return;
      }
      s.stack[depth++] = static_cast<uint8_t>(walk);
      first = walk;
    }
    if (s.previous != kNoCode && s.next < kLzwCodes) {
      s.prefix[s.next] = static_cast<uint16_t>(s.previous);
      s.suffix[s.next] = static_cast<uint8_t>(first);
      ++s.next;
      if (s.next >= s.limit && s.width < 12) {
        ++s.width;
        s.limit <<= 1;
      }
    }
    s.previous = code;
    while (depth > 0 && written < count) out[written++] = s.stack[--depth];
    s.depth = depth;  // what did not fit goes to the next row
  }
}

// The values of the extensions in force for the next image.
struct GifControl {
  int32_t disposal = 0, transparentFlag = 0, delay = 0, transparentIndex = 0, loopCount = 1;
};

void ReadExtension(GifReader& r, GifControl& control) {
  const uint8_t label = r.Byte();
  uint8_t block[255];
  size_t n = r.SubBlock(block);
  if (label == 0xF9 && n >= 4) {
    control.disposal = (block[0] >> 2) & 7;
    control.transparentFlag = block[0] & 1;
    control.delay = block[1] | block[2] << 8;
    control.transparentIndex = block[3];
  } else if (label == 0xFF && n == 11 &&
             (std::memcmp(block, "NETSCAPE2.0", 11) == 0 || std::memcmp(block, "ANIMEXTS1.0", 11) == 0)) {
    n = r.SubBlock(block);
    if (n >= 3 && block[0] == 1) control.loopCount = block[1] | block[2] << 8;
  }
  if (n != 0) SkipGifSubBlocks(r);
}

bool SideFits(uint32_t side) { return side >= 1 && side <= kMaxPictureSide; }

// Rows in the order an image stores them: top-down, or the four interlace passes.
void StoredRowOrder(uint32_t height, bool interlaced, std::vector<uint32_t>& rows) {
  rows.clear();
  if (!interlaced) {
    for (uint32_t y = 0; y < height; ++y) rows.push_back(y);
    return;
  }
  static constexpr uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (uint32_t y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
}

// Decodes one image's data into the frame (null: the data is only skipped).
bool DecodeImageData(GifReader& r, GifFrame* frame, bool interlaced) {
  const uint8_t minimum = r.Byte();
  if (!frame) {
    SkipGifSubBlocks(r);
    return true;
  }
  // A minimum code size outside 1..8 decodes nothing: no index could name a colour of the table.
  if (minimum >= 1 && minimum <= 8) {
    auto state = std::make_unique<GifLzw>();
    state->reader = &r;
    state->minimum = minimum;
    state->clear = 1u << minimum;
    state->end = state->clear + 1;
    state->Reset();
    const size_t w = size_t(frame->width), h = size_t(frame->height);
    std::vector<uint32_t> rows;
    StoredRowOrder(uint32_t(h), interlaced, rows);
    if (!interlaced) {
      DecodeGifLzw(*state, frame->indices, w * h);
    } else {
      // Row by row in the stored order; the LZW state carries a string that spans two rows over to the next.
      for (size_t i = 0; i < h; ++i) DecodeGifLzw(*state, frame->indices + rows[i] * w, w);
    }
    if (!state->dataEnded) SkipGifSubBlocks(r);
  } else {
    SkipGifSubBlocks(r);
  }
  return true;
}

}  // namespace

DecodedImage DecodeGif(std::span<const uint8_t> file) {
  GifReader r{file.data(), file.size()};
  uint8_t signature[6];
  r.Bytes(signature, 6);
  const uint32_t screenW = r.Word(), screenH = r.Word();
  const uint8_t packed = r.Byte();
  r.Byte();  // background colour index
  r.Byte();  // pixel aspect ratio
  if (r.ended) return DecodeFailure(-1);
  uint8_t global[256 * 3] = {};
  if (packed & 0x80) r.Bytes(global, size_t(3) << ((packed & 7) + 1));
  if (!SideFits(screenW) || !SideFits(screenH)) return DecodeFailure(-1, {DecodeReport::ScriptError(kErrImageSize)});

  auto table = std::unique_ptr<GifFrameTable, GifFrameTableDeleter>(new GifFrameTable);
  GifControl control;
  for (;;) {
    const uint8_t introducer = r.Byte();
    if (r.ended) return DecodeFailure(-1);  // no trailer
    if (introducer == 0x3B) break;
    if (introducer == 0x21) {
      ReadExtension(r, control);
      continue;
    }
    if (introducer != 0x2C) return DecodeFailure(-1);
    GifFrame frame;
    frame.left = r.Word();
    frame.top = r.Word();
    frame.width = r.Word();
    frame.height = r.Word();
    const uint8_t imagePacked = r.Byte();
    // A local colour table applies to its own image only.
    std::memcpy(frame.colours, global, sizeof global);
    if (imagePacked & 0x80) r.Bytes(frame.colours, size_t(3) << ((imagePacked & 7) + 1));
    if (r.ended) return DecodeFailure(-1);
    if (!SideFits(uint32_t(frame.width)) || !SideFits(uint32_t(frame.height)))
      return DecodeFailure(-1, {DecodeReport::ScriptError(kErrImageSize)});
    frame.disposal = control.disposal;
    frame.transparentFlag = control.transparentFlag;
    frame.delay = control.delay;
    frame.transparentIndex = control.transparentIndex;
    frame.loopCount = control.loopCount;
    const uint64_t bytes = uint64_t(frame.width) * uint64_t(frame.height);
    const bool keep =
        table->frames.size() < kGifMaxFrames && (table->frames.empty() || table->bytes + bytes <= kGifFrameBudget);
    if (keep) {
      frame.indices = static_cast<uint8_t*>(AllocZeroed(size_t(bytes)));
      if (!frame.indices) return DecodeFailure(-1);
    }
    DecodeImageData(r, keep ? &frame : nullptr, (imagePacked & 0x40) != 0);
    if (keep) {
      table->bytes += bytes;
      table->frames.push_back(frame);
    }
  }

  DecodedImage image;
  if (!AllocDecodedImage(image, int32_t(screenW), int32_t(screenH))) {
    image.result = 1;
    return image;
  }
  bool transparent = control.transparentFlag != 0;
  if (table->frames.empty()) {
    transparent = true;  // nothing drawn: the whole screen is uncovered
  } else {
    const GifFrame& f = table->frames[0];
    const int64_t x0 = f.left, y0 = f.top;
    const int64_t x1 = std::min<int64_t>(x0 + f.width, screenW), y1 = std::min<int64_t>(y0 + f.height, screenH);
    if (x0 > 0 || y0 > 0 || x1 < int64_t(screenW) || y1 < int64_t(screenH)) transparent = true;
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* in = f.indices + size_t(y - y0) * size_t(f.width);
      uint8_t* out = image.pixels.get() + (size_t(y) * screenW + size_t(x0)) * 4;
      for (int64_t x = x0; x < x1; ++x, ++in, out += 4) {
        const uint8_t* c = f.colours + *in * 3;
        out[0] = c[2];
        out[1] = c[1];
        out[2] = c[0];
        const bool clear = f.transparentFlag && *in == f.transparentIndex;
        out[3] = clear ? 0 : 255;
        transparent |= clear;
      }
    }
  }
  image.transparent = transparent ? 1 : 0;
  image.gifFrames = std::move(table);
  return image;
}
