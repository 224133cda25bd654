/*
 * Builds save record bodies from script variables, CG layers and the in-memory images, and lays
 * them out as whole save files or in-memory images. Each builder writes a 12-byte body header with
 * both sizes zero, appends the payload compressed by CompressSaveData, then patches the stored and
 * unpacked sizes into that header. Built bodies are kept by data number in g_MemSaveBuffers.
 * BuildMemImage and BuildSaveFile then write the magic, version, offset table and records, and
 * BuildSaveFile also copies the records of an existing file that no built body replaces. Record
 * builders return -1 after a message; the file builders leave messages to their caller.
 */
#include "save/save_data.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/byte_reader.h"
#include "core/errors.h"
#include "graphics/layer_record.h"
#include "save/save_codec.h"
#include "script/command_list.h"
#include "script/compiled_format.h"
#include "script/variables.h"

// Indexed by data number directly, so the array has one extra entry and index 0 holds nothing.
std::array<SaveBuffer, sav::kSlotCount + 1> g_MemSaveBuffers;
std::array<SaveBuffer, sav::kMemImageCount> g_MemImageBuffers;

namespace {

constexpr char kNoMemory[] = "メモリ不足です.";
constexpr uint8_t kSlotSaveGame = 86;
constexpr uint32_t kErrAboveLimit = 101210;
// The record keeps a variable id in 16 bits: a larger one is refused rather than saved as another variable.
constexpr uint32_t kMaxRecordVariableId = 0xFFFF;
// An in-memory image is given at least this much room, as the slot sizes of the scripts expect.
constexpr uint32_t kMinMemImageSize = 51200;
constexpr uint32_t kFirstGameVariable = 1000;

// Writes the low `bytes` bytes of v, least significant first: v = 0x0102 with 2 bytes gives 02 01.
void PutLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The header takes 12 bytes: kind, the constant 1, the id, then the stored and unpacked sizes as
// zero placeholders at header offsets 4 and 8, patched once the payload is in.
bool BodyHeader(SaveBuffer& body, uint8_t kind, uint16_t id) {
  return body.U8(kind) && body.U8(1) && body.U16(id) && body.U32(0) && body.U32(0);
}

}  // namespace

// A negative n clears every record; a number past 1,024 does nothing, and 0 clears the unused
// entry.
void FreeMemorySave(int n) {
  if (n < 0) {
    for (SaveBuffer& b : g_MemSaveBuffers) b.clear();
  } else if (static_cast<size_t>(n) < g_MemSaveBuffers.size()) {
    g_MemSaveBuffers[n].clear();
  }
}

void ClearMemImageTables() {
  for (SaveBuffer& b : g_MemImageBuffers) b.clear();
}

void FreeMemorySaves() {
  FreeMemorySave(-1);
  ClearMemImageTables();
}

// Writes type, dimension count, each dimension size, then the data size and the data; a negative
// dimension count is written as 0. An unknown id also gives false.
bool SerializeVarToSave(uint32_t id, SaveBuffer& out) {
  const ScriptVariable* v = Variable(id);
  if (!v) return false;
  const int64_t count = v->mCount;
  const uint32_t dims = v->mDimCount > 0 ? static_cast<uint32_t>(v->mDimCount) : 0;
  if (!out.U32(v->mType) || !out.U32(dims)) return false;
  for (uint32_t j = 0; j < dims; ++j)
    if (!out.U32(static_cast<uint32_t>(v->mDims[j]))) return false;
  if (v->mType == qbn::kTypeString) {
    // The data size leads the texts: written as 0, patched once the texts are in.
    const size_t sizeAt = out.size();
    if (!out.U32(0)) return false;
    // Each text costs a 4-byte length plus its bytes: texts "ab" and "" give a data size of 6 + 4
    // = 10. A null text is saved with length 0.
    uint64_t total = 0;
    for (int64_t k = 0; k < count; ++k) {
      const char* t = GetVariableText(id, k);
      const uint32_t n = t ? static_cast<uint32_t>(std::strlen(t)) : 0;
      total += 4 + uint64_t{n};
      if (total > UINT32_MAX || !out.U32(n) || !out.Append(t, n)) return false;
    }
    out.PatchU32(sizeAt, static_cast<uint32_t>(total));
    return true;
  }
  // Numbers take 8 bytes each, so 3 elements give a data size of 24; the room is reserved once so
  // the element loop does not regrow the buffer.
  if (!out.U32(static_cast<uint32_t>(count * 8)) || !out.Reserve(out.size() + static_cast<size_t>(count) * 8))
    return false;
  for (int64_t k = 0; k < count; ++k) {
    uint64_t bits = 0;
    // A double is stored as its raw bits and an integer as its two's-complement bits, so both fill
    // the same 8-byte slot.
    if (v->mType == qbn::kTypeFloat) {
      const double d = ReadElementAsFloat(id, k);
      std::memcpy(&bits, &d, 8);
    } else {
      bits = static_cast<uint64_t>(ReadElementAsInt(id, k));
    }
    if (!out.U64(bits)) return false;
  }
  return true;
}

void WriteLayerImage(const LayerRecord& r, uint8_t* image) {
  using namespace sav::layer;
  // Zeroing first leaves every byte without a listed field at 0; each field is cut to the width of
  // its cast.
  std::memset(image, 0, sav::kLayerImageSize);
  PutLe(image + kRefCount, static_cast<uint64_t>(r.mRefCount), 8);
  PutLe(image + kExtra, static_cast<uint64_t>(r.mExtra[0]), 8);
  PutLe(image + kExtra + 8, static_cast<uint64_t>(r.mExtra[1]), 8);
  PutLe(image + kX, static_cast<uint64_t>(r.mX), 8);
  PutLe(image + kY, static_cast<uint64_t>(r.mY), 8);
  PutLe(image + kGrey, static_cast<uint32_t>(r.mGrey), 4);
  PutLe(image + kTone, static_cast<uint32_t>(r.mColorTone), 4);
  PutLe(image + kWidth, static_cast<uint32_t>(r.mWidth), 4);
  PutLe(image + kHeight, static_cast<uint32_t>(r.mHeight), 4);
  image[kRecordFlag] = r.mRecordFlag;
  PutLe(image + kOpacity, static_cast<uint16_t>(r.mOpacity), 2);
  PutLe(image + kMaskThreshold, static_cast<uint16_t>(r.mMaskThreshold), 2);
  PutLe(image + kMaskSoftness, static_cast<uint16_t>(r.mMaskSoftness), 2);
  image[kTransparent] = r.mTransparent;
  image[kBlendMode] = static_cast<uint8_t>(r.mBlendMode);
  image[kVisible] = r.mVisible;
  PutLe(image + kLoadedWidth, static_cast<uint32_t>(r.mLoadedWidth), 4);
  PutLe(image + kLoadedHeight, static_cast<uint32_t>(r.mLoadedHeight), 4);
  image[kShrink] = r.mShrinkInPlace;
  PutLe(image + kX100, static_cast<uint64_t>(r.mX100), 8);
  PutLe(image + kY100, static_cast<uint64_t>(r.mY100), 8);
  PutLe(image + kScaleX, static_cast<uint64_t>(r.mScaleX), 8);
  PutLe(image + kScaleY, static_cast<uint64_t>(r.mScaleY), 8);
  PutLe(image + kPivotX, static_cast<uint64_t>(r.mPivotX), 8);
  PutLe(image + kPivotY, static_cast<uint64_t>(r.mPivotY), 8);
  for (int i = 0; i < 3; ++i) {
    PutLe(image + kGpuValues + 8 * i, static_cast<uint64_t>(r.mGpuValues[i]), 8);
    uint32_t bits;
    // Each rotation float is copied bitwise into 4 bytes.
    std::memcpy(&bits, &r.mRotation[i], 4);
    PutLe(image + kRotation + 4 * i, bits, 4);
  }
  PutLe(image + kGrey2, static_cast<uint32_t>(r.mGrey2), 4);
  PutLe(image + kTone2, static_cast<uint32_t>(r.mColorTone2), 4);
  image[kSecondFlag] = r.mSecondFlag;
  PutLe(image + kCrossFade, static_cast<uint16_t>(r.mCrossFade), 2);
}

bool SerializeCgToSave(const LayerRecord& layer, SaveBuffer& out) {
  // A picture needs pixels and a positive size; pixel bytes are width * 4 * height, so 640 x 480
  // gives 1,228,800. Above half of UINT32_MAX the payload is refused, and callers report that as
  // lack of memory.
  const bool hasPicture = layer.mPixels && layer.mWidth > 0 && layer.mHeight > 0;
  const uint64_t pixelBytes = hasPicture ? uint64_t(layer.mWidth) * 4 * uint64_t(layer.mHeight) : 0;
  if (pixelBytes > UINT32_MAX / 2) return false;
  uint8_t image[sav::kLayerImageSize];
  WriteLayerImage(layer, image);
  if (!hasPicture) {
    // A group without a picture of its own is saved with no size, which no load accepts as a picture.
    PutLe(image + sav::layer::kWidth, 0, 4);
    PutLe(image + sav::layer::kHeight, 0, 4);
  }
  return out.U32(sav::kLayerImageSize) && out.U32(static_cast<uint32_t>(pixelBytes)) &&
         out.Append(image, sizeof image) && out.Append(layer.mPixels, static_cast<size_t>(pixelBytes));
}

namespace {

// Compresses `payload` after a body header already in `body` (at `headerAt`) and patches its two sizes.
int FinishBody(SaveBuffer& body, size_t headerAt, SaveCodec codec, const SaveBuffer& payload) {
  // The stored size is what the codec appended: a body growing from 12 to 112 bytes stores 100,
  // patched at headerAt + 4, with the raw payload size at headerAt + 8.
  const size_t before = body.size();
  if (CompressSaveData(codec, payload.bytes(), body) != 0) return -1;
  const size_t stored = body.size() - before;
  if (stored > UINT32_MAX || payload.size() > UINT32_MAX) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  body.PatchU32(headerAt + 4, static_cast<uint32_t>(stored));
  body.PatchU32(headerAt + 8, static_cast<uint32_t>(payload.size()));
  return 0;
}

int AppendVariableBody(uint32_t id, SaveBuffer& body, uint64_t& unpacked) {
  // The id must fit the header's 16 bits; a larger one is reported as a script error naming the
  // save command, and nothing is appended.
  if (id > kMaxRecordVariableId) {
    ReportScriptErrorF(kErrAboveLimit, true, CommandName(kSlotSaveGame), "var", static_cast<int64_t>(id),
                       static_cast<int64_t>(kMaxRecordVariableId));
    return -1;
  }
  SaveBuffer payload;
  // The header goes at the current end, so inside a group each entry's sizes are patched into its
  // own header, not the group's.
  const size_t at = body.size();
  if (!SerializeVarToSave(id, payload) || !BodyHeader(body, sav::kKindVariable, static_cast<uint16_t>(id))) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  if (FinishBody(body, at, SaveCodec::kSnappy, payload) != 0) return -1;
  // Only a finished entry counts toward the caller's unpacked total.
  unpacked += payload.size();
  return 0;
}

}  // namespace

// A single variable's unpacked size is already in its own header, so the running total is dropped.
int BuildVariableRecord(uint32_t id, SaveBuffer& body) {
  uint64_t unpacked = 0;
  return AppendVariableBody(id, body, unpacked);
}

// The sizes are patched at offset 0, so body is expected to be empty on entry; CG payloads use the
// level-9 zlib codec.
int BuildCgRecord(const LayerRecord& layer, SaveBuffer& body) {
  SaveBuffer payload;
  if (!SerializeCgToSave(layer, payload) || !BodyHeader(body, sav::kKindCg, 0)) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  return FinishBody(body, 0, SaveCodec::kZlibBest, payload);
}

// Entries are complete kind-0 bodies with their own headers, appended after the group header at
// offset 0, so body is expected empty. The group's stored size is every byte after that header:
// entries storing 30 and 40 bytes give 12 + 30 + 12 + 40 = 94. Its unpacked size is the sum of the
// entries' payloads.
int BuildGroupRecord(uint8_t kind, uint8_t type, SaveBuffer& body) {
  if (!BodyHeader(body, sav::kKindGroup, 0)) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  uint64_t unpacked = 0;
  // System variables are computed from the engine's state, not kept by the game: a group holds the game's own.
  for (uint32_t id = kFirstGameVariable; id < g_VariableCount; ++id) {
    const ScriptVariable& v = g_VariableTable[id];
    if (v.mKind != kind || v.mType != type) continue;
    // A failing entry stops the group with the body partly built, and the caller gets -1.
    if (AppendVariableBody(id, body, unpacked) != 0) return -1;
  }
  const size_t stored = body.size() - sav::kBodyHeaderSize;
  if (stored > UINT32_MAX || unpacked > UINT32_MAX) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  body.PatchU32(4, static_cast<uint32_t>(stored));
  body.PatchU32(8, static_cast<uint32_t>(unpacked));
  return 0;
}

// Each of the 500 images gets a length word and a compressed-length word, then its compressed
// bytes; an empty image keeps compressed length 0 and no bytes. The unpacked total counts those 8
// bytes plus the raw image, so 500 empty images give 4,000 both stored and unpacked.
int BuildCompressedSaveRecord() {
  SaveBuffer body;
  if (!BodyHeader(body, sav::kKindVariable, 0)) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  uint64_t unpacked = 0;
  for (const SaveBuffer& image : g_MemImageBuffers) {
    const size_t lengthAt = body.size();
    if (!body.U32(static_cast<uint32_t>(image.size())) || !body.U32(0)) {
      ShowMessageBox(nullptr, kNoMemory);
      return -1;
    }
    unpacked += 8 + image.size();
    if (image.empty()) continue;
    const size_t before = body.size();
    if (CompressSaveData(SaveCodec::kZlibFast, image.bytes(), body) != 0) return -1;
    body.PatchU32(lengthAt + 4, static_cast<uint32_t>(body.size() - before));
  }
  const size_t stored = body.size() - sav::kBodyHeaderSize;
  if (stored > UINT32_MAX || unpacked > UINT32_MAX) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  body.PatchU32(4, static_cast<uint32_t>(stored));
  body.PatchU32(8, static_cast<uint32_t>(unpacked));
  // Only a complete record replaces data number 1,024; every failure above returns before the
  // earlier record is touched.
  g_MemSaveBuffers[sav::kImageDataNumber] = std::move(body);
  return 0;
}

namespace {

bool StartFile(SaveBuffer& out) {
  // Resizing to 4,112 bytes zero-fills words 8 and 12 and the whole offset table, so every data
  // number starts with no record until FinishFile patches the table.
  out.clear();
  return out.Append(sav::kMagic, 4) && out.U32(sav::kVersion) && out.Resize(sav::kRecordsStart);
}

// The offset is taken before the data number is written, so the table points at the record's
// number word; it must fit the table's 32 bits.
bool AppendRecord(SaveBuffer& out, uint32_t n, std::span<const uint8_t> body, uint32_t* table) {
  if (out.size() > UINT32_MAX) return false;
  table[n] = static_cast<uint32_t>(out.size());
  return out.U32(n) && out.Append(body.data(), body.size()) && out.size() <= UINT32_MAX;
}

void FinishFile(SaveBuffer& out, uint32_t word8, const uint32_t* table) {
  // Entry n sits at 12 + 4n: data number 1 at 16, data number 1,024 at 4,108.
  out.PatchU32(8, word8);
  out.PatchU32(12, sav::kSlotCount);
  for (uint32_t n = 1; n <= sav::kSlotCount; ++n) out.PatchU32(sav::TableEntryOffset(n), table[n]);
}

}  // namespace

// Only data numbers 1..1,023 go in, in ascending order, so the record of the images never nests
// inside an image.
bool BuildMemImage(SaveBuffer& out) {
  uint32_t table[sav::kSlotCount + 1] = {};
  if (!StartFile(out)) return false;
  for (uint32_t n = 1; n <= sav::kLastScriptDataNumber; ++n) {
    const SaveBuffer& body = g_MemSaveBuffers[n];
    if (!body.empty() && !AppendRecord(out, n, body.bytes(), table)) return false;
  }
  // Word 8 holds the image size, but no less than 51,200: an image of 4,112 bytes with no records
  // stores 51,200, and one of 60,000 bytes stores 60,000. The bytes themselves are not padded.
  const uint32_t size = std::max<uint32_t>(kMinMemImageSize, static_cast<uint32_t>(out.size()));
  FinishFile(out, size, table);
  return true;
}

// The old file is checked completely before out is cleared, so a bad file returns without touching
// out.
MergeResult BuildSaveFile(std::span<const uint8_t> old, bool haveOld, SaveBuffer& out, uint32_t& badNumber) {
  badNumber = 0;
  // Existing records (data number, offset, length with their header) in file order.
  struct Kept {
    uint32_t offset, number, length;
  };
  std::vector<Kept> kept;
  if (haveOld) {
    ByteReader r(old);
    uint32_t version = 0;
    if (!r.Expect(std::string_view(sav::kMagic, 4))) return MergeResult::kBadMagic;
    if (!r.U32(version) || version != sav::kVersion) return MergeResult::kBadVersion;
    // A file too short for the offset table is refused with badNumber still 0; past this check
    // every table read stays in range.
    if (old.size() < sav::kRecordsStart) return MergeResult::kBadRecord;
    for (uint32_t n = 1; n <= sav::kSlotCount; ++n) {
      uint32_t offset = 0, number = 0, stored = 0;
      r.U32At(sav::TableEntryOffset(n), offset);
      if (offset == 0) continue;
      // Set before the checks so a failing record names its data number; reset once every record
      // passes.
      badNumber = n;
      // A record must start after the table, hold its 16-byte header and its stored bytes inside
      // the file, and carry the number n, so no offset can serve two data numbers. Its length is
      // 16 plus the stored size read at offset + 8: stored 100 gives 116.
      if (offset < sav::kRecordsStart || !r.FitsRange(offset, sav::kRecordHeaderSize) || !r.U32At(offset, number) ||
          number != n || !r.U32At(uint64_t{offset} + 8, stored) ||
          !r.FitsRange(offset, uint64_t{sav::kRecordHeaderSize} + stored))
        return MergeResult::kBadRecord;
      kept.push_back({offset, n, sav::kRecordHeaderSize + stored});
    }
    badNumber = 0;
    // Sorting by offset keeps the kept records in their old file order.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.offset < b.offset; });
  }
  uint32_t table[sav::kSlotCount + 1] = {};
  bool written[sav::kSlotCount + 1] = {};
  uint32_t count = 0;
  if (!StartFile(out)) return MergeResult::kNoMemory;
  for (const Kept& k : kept) {
    const SaveBuffer& fresh = g_MemSaveBuffers[k.number];
    bool ok;
    // A built body replaces the old record in its place; otherwise the old record, data number
    // included, is copied byte for byte and only its table offset changes.
    if (!fresh.empty()) {
      ok = AppendRecord(out, k.number, fresh.bytes(), table);
    } else {
      table[k.number] = static_cast<uint32_t>(out.size());
      ok = out.Append(old.data() + k.offset, k.length) && out.size() <= UINT32_MAX;
    }
    if (!ok) return MergeResult::kNoMemory;
    written[k.number] = true;
    ++count;
  }
  // Built bodies with no old record follow, in data-number order.
  for (uint32_t n = 1; n <= sav::kSlotCount; ++n) {
    const SaveBuffer& fresh = g_MemSaveBuffers[n];
    if (fresh.empty() || written[n]) continue;
    if (!AppendRecord(out, n, fresh.bytes(), table)) return MergeResult::kNoMemory;
    ++count;
  }
  // Word 8 gets the number of records written, old and new together.
  FinishFile(out, count, table);
  return MergeResult::kOk;
}
