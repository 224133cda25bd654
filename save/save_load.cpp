#include "save/save_load.h"

#include <cstring>
#include <utility>
#include <vector>

#include "base/byte_reader.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "graphics/dirty_regions.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "save/save_buffer.h"
#include "save/save_codec.h"
#include "save/save_data.h"
#include "save/save_format.h"
#include "script/command_list.h"
#include "script/compiled_format.h"
#include "script/variables.h"

const char kDamagedSaveFormat[] =
    "※不正セーブファイルの可能性※\r\n\r\n[%s]\r\n\r\nこのままこのセーブファイルを読み込むと、予期せぬ動作をおこなう"
    "恐れがあります。\r\n読み込みを強制的に中断します。";

namespace {

constexpr uint8_t kSlotLoadGame = 54;
enum : uint32_t {
  kErrNoRecord = 102110,
  kErrTypeDiffers = 102120,
  kErrBadMagic = 108030,
  kErrBadVersion = 108040,
  kErrCgAsVariables = 108050,
  kErrDataTooLarge = 108070,
  kErrDimCountDiffers = 108080,
  kErrDimSizeDiffers = 108090,
  kErrVariableIntoCg = 108100,
  kErrBadSavedType = 900000,
};
constexpr char kNoMemory[] = "[Load]メモリ不足エラーです。";
constexpr char kForeignPictureFormat[] =
    "The picture of data number %d in the save %s was written by another program and is not loaded.";

// The largest unpacked payloads: a variable's header with 8 dimensions and 40,000,000 bytes of data; a picture of
// 8,192 x 8,192; an in-memory image (a whole save file).
constexpr uint64_t kMaxVariablePayload = 12 + 4 * sav::kMaxSavedDimensions + sav::kMaxVariableDataSize;
constexpr uint64_t kMaxCgPayload = 8 + sav::kLayerImageSize + 8192ull * 8192 * 4;
constexpr uint64_t kMaxMemImage = 1ull << 29;

const char* CmdName() { return CommandName(kSlotLoadGame); }

// What a load stops with: -1 after the message or report already made.
int Damaged(const char* name) {
  ShowMessageBox("", kDamagedSaveFormat, name);
  return -1;
}

const char* TypeWord(uint32_t type) {
  return type == qbn::kTypeInt ? "int" : type == qbn::kTypeFloat ? "float" : "str";
}

// One variable's payload, checked against its variable and ready to be stored.
struct VariablePlan {
  uint32_t id = 0;
  uint32_t type = 0;
  std::span<const uint8_t> data;  // the elements (inside a decompressed payload kept alive by the caller)
  int64_t count = 0;
};

// Checks a decompressed variable payload against variable `id`. 0 with the plan, -1 after its report or message.
int PlanVariable(uint32_t id, std::span<const uint8_t> payload, const char* name, VariablePlan& plan) {
  const ScriptVariable* v = Variable(id);
  if (!v) return Damaged(name);
  ByteReader r(payload);
  uint32_t type = 0, dims = 0;
  if (!r.U32(type) || !r.U32(dims)) return Damaged(name);
  if (type < qbn::kTypeInt || type > qbn::kTypeString) {
    ReportScriptError(kErrBadSavedType, true);
    return -1;
  }
  if (type != v->mType) {
    ReportScriptErrorF(kErrTypeDiffers, true, CmdName(), TypeWord(type));
    return -1;
  }
  if (dims > sav::kMaxSavedDimensions) {
    ReportScriptError(kErrBadSavedType, true);
    return -1;
  }
  uint32_t sizes[sav::kMaxSavedDimensions] = {};
  for (uint32_t j = 0; j < dims; ++j) r.U32(sizes[j]);
  uint32_t dataSize = 0;
  if (!r.U32(dataSize)) return Damaged(name);
  if (dataSize > sav::kMaxVariableDataSize) {
    ReportScriptError(kErrDataTooLarge, true);
    return -1;
  }
  const uint32_t varDims = v->mDimCount > 0 ? static_cast<uint32_t>(v->mDimCount) : 0;
  if (dims != varDims) {
    ReportScriptError(kErrDimCountDiffers, true);
    return -1;
  }
  for (uint32_t j = 0; j < dims; ++j) {
    if (static_cast<int64_t>(sizes[j]) != v->mDims[j]) {
      ReportScriptError(kErrDimSizeDiffers, true);
      return -1;
    }
  }
  // The data is exactly what is left, and exactly what the variable's elements take.
  if (dataSize != r.remaining()) return Damaged(name);
  const int64_t count = v->mCount;
  const std::span<const uint8_t> data = payload.subspan(r.pos());
  if (type != qbn::kTypeString) {
    if (static_cast<uint64_t>(count) * 8 != dataSize) return Damaged(name);
  } else {
    int64_t k = 0;
    for (; k < count; ++k) {
      uint32_t length = 0;
      if (!r.U32(length)) return Damaged(name);
      if (length > sav::kMaxSavedTextLength || !r.Skip(length)) return Damaged(name);
    }
    if (r.remaining() != 0) return Damaged(name);
  }
  plan = {id, type, data, count};
  return 0;
}

// Stores a checked plan. 0, or -1 after a report (memory for a text).
int ApplyVariable(const VariablePlan& p) {
  ByteReader r(p.data);
  for (int64_t k = 0; k < p.count; ++k) {
    if (p.type == qbn::kTypeString) {
      uint32_t length = 0;
      const uint8_t* text = nullptr;
      r.U32(length);
      r.View(length, text);
      if (StoreVariableString(p.id, k, reinterpret_cast<const char*>(text), length) != 0) return -1;
    } else if (p.type == qbn::kTypeFloat) {
      double d = 0;
      r.F64(d);
      StoreVariableFloat(p.id, k, d);
    } else {
      int64_t i = 0;
      r.I64(i);
      StoreVariableNumber(p.id, k, i);
    }
  }
  return 0;
}

// A record or entry body header at the reader's position: kind, id, stored bytes (inside the reader).
struct BodyView {
  uint8_t kind = 0;
  uint16_t id = 0;
  uint32_t unpacked = 0;
  std::span<const uint8_t> stored;
};
bool ReadBody(ByteReader& r, BodyView& b) {
  uint8_t one = 0;
  uint32_t storedSize = 0;
  const uint8_t* p = nullptr;
  if (!r.U8(b.kind) || !r.U8(one) || !r.U16(b.id) || !r.U32(storedSize) || !r.U32(b.unpacked)) return false;
  if (!r.View(storedSize, p)) return false;
  b.stored = {p, storedSize};
  return true;
}

// Decompresses a body's payload into `out` after checking its unpacked size against `limit`. 0 or -1.
int Unpack(const BodyView& b, int mode, uint64_t limit, SaveBuffer& out, const char* name) {
  if (b.unpacked > limit) return Damaged(name);
  if (!out.Resize(b.unpacked)) {
    ShowMessageBox(nullptr, kNoMemory);
    return -1;
  }
  return DecompressSaveData(mode, b.stored, {out.data(), out.size()});
}

int RestoreCgFromSave(std::span<const uint8_t> payload, ObjectNode* node, const char* name, uint32_t n) {
  LayerRecord* record = LayerOf(node);
  if (!record) return Damaged(name);
  ByteReader r(payload);
  uint32_t imageSize = 0, pixelBytes = 0;
  const uint8_t* image = nullptr;
  if (!r.U32(imageSize) || imageSize != sav::kLayerImageSize || !r.U32(pixelBytes) ||
      !r.View(sav::kLayerImageSize, image))
    return Damaged(name);
  ByteReader fields(image, sav::kLayerImageSize);
  int32_t width = 0, height = 0;
  fields.Seek(sav::layer::kWidth);
  fields.I32(width);
  fields.I32(height);
  // Another program lays its layer image out its own way: where the pixels are whole but this layout gives the
  // picture no size, the record is one of those. Its picture is skipped, so the game goes on with the layer as it
  // was and the save's variables still load.
  if ((width == 0 || height == 0) && pixelBytes > 0 && r.remaining() == pixelBytes) {
    ShowMessageBox(nullptr, kForeignPictureFormat, static_cast<int64_t>(n), name);
    return 0;
  }
  if (!CheckPictureSize(width, height)) return -1;
  const uint64_t bytes = uint64_t(width) * 4 * uint64_t(height);
  const uint8_t* pixels = nullptr;
  if (bytes != pixelBytes || r.remaining() != bytes || !r.View(pixelBytes, pixels)) return Damaged(name);
  uint8_t* block = AllocPixelBlock(width, height);
  if (!block) return -1;
  std::memcpy(block, pixels, pixelBytes);
  MarkNodeDirty(node);
  AttachCgPixels(record, block, width, height);
  record->mTransparent = image[sav::layer::kTransparent] != 0;
  MarkNodeDirty(node);
  g_RedrawNeeded = 1;
  // The time spent loading is not the frame's lateness.
  StampFrameTime();
  return 0;
}

}  // namespace

int LoadMemImageRecord(std::span<const uint8_t> file, uint32_t offset, const char* name) {
  ByteReader r(file);
  BodyView body;
  if (!r.Seek(uint64_t{offset} + 4) || !ReadBody(r, body)) return Damaged(name);
  ByteReader slots(body.stored);
  std::vector<SaveBuffer> images(sav::kMemImageCount);
  for (SaveBuffer& image : images) {
    uint32_t length = 0, compressed = 0;
    const uint8_t* p = nullptr;
    if (!slots.U32(length) || !slots.U32(compressed)) return Damaged(name);
    if (length == 0) continue;
    if (length > kMaxMemImage || !slots.View(compressed, p)) return Damaged(name);
    if (!image.Resize(length)) {
      ShowMessageBox(nullptr, "Load Error.");
      return -1;
    }
    if (!DecompressQuiet(1, {p, compressed}, {image.data(), image.size()})) {
      ShowMessageBox(nullptr, "Uncompress Status Error 4.");
      return -1;
    }
  }
  if (slots.remaining() != 0) return Damaged(name);
  for (int m = 0; m < sav::kMemImageCount; ++m) g_MemImageBuffers[m] = std::move(images[m]);
  return 0;
}

int LoadSaveRecord(std::span<const uint8_t> file, const char* name, bool memImage, uint32_t n, ObjectNode* cgNode) {
  // An image never written, and the record of the images, which only a file carries, are no record here.
  if (memImage && (file.empty() || n == sav::kImageDataNumber)) {
    ReportScriptErrorF(kErrNoRecord, false, CmdName(), name, static_cast<int64_t>(n));
    return 0;
  }
  ByteReader r(file);
  uint32_t version = 0, offset = 0, number = 0;
  if (!r.Expect(std::string_view(sav::kMagic, 4))) {
    ReportScriptErrorF(kErrBadMagic, true, CmdName(), name);
    return -1;
  }
  if (!r.U32(version) || version != sav::kVersion) {
    ReportScriptErrorF(kErrBadVersion, true, CmdName(), name);
    return -1;
  }
  if (!r.U32At(sav::TableEntryOffset(n), offset)) return Damaged(name);
  if (offset == 0) {
    ReportScriptErrorF(kErrNoRecord, false, CmdName(), name, static_cast<int64_t>(n));
    return 0;
  }
  // Records lie after the table; one that claims to lie inside the header is damaged, whatever its bytes say.
  if (offset < sav::kRecordsStart || !r.U32At(offset, number) || number != n) return Damaged(name);
  if (n == sav::kImageDataNumber) return LoadMemImageRecord(file, offset, name);

  BodyView body;
  if (!r.Seek(uint64_t{offset} + 4) || !ReadBody(r, body)) return Damaged(name);
  if (body.kind > sav::kKindGroup) return Damaged(name);
  if (body.kind == sav::kKindCg && !cgNode) {
    ReportScriptError(kErrCgAsVariables, true);
    return -1;
  }
  if (body.kind != sav::kKindCg && cgNode) {
    ReportScriptError(kErrVariableIntoCg, true);
    return -1;
  }
  if (body.kind == sav::kKindCg) {
    SaveBuffer payload;
    if (Unpack(body, 1, kMaxCgPayload, payload, name) != 0) return -1;
    return RestoreCgFromSave(payload.bytes(), cgNode, name, n);
  }

  // Variables: every payload is decompressed and checked before the first is stored.
  std::vector<SaveBuffer> payloads;
  std::vector<VariablePlan> plans;
  auto plan = [&](const BodyView& b) {
    if (b.kind != sav::kKindVariable) return Damaged(name);
    payloads.emplace_back();
    if (Unpack(b, 0, kMaxVariablePayload, payloads.back(), name) != 0) return -1;
    plans.emplace_back();
    return PlanVariable(b.id, payloads.back().bytes(), name, plans.back());
  };
  if (body.kind == sav::kKindVariable) {
    if (plan(body) != 0) return -1;
  } else {
    ByteReader entries(body.stored);
    while (entries.remaining() > 0) {
      BodyView entry;
      if (!ReadBody(entries, entry)) return Damaged(name);
      if (plan(entry) != 0) return -1;
    }
  }
  for (const VariablePlan& p : plans)
    if (ApplyVariable(p) != 0) return -1;
  return 0;
}
