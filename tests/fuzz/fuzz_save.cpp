// Fuzz entry: a save. The input is loaded as a save file (data numbers 1, 2 and 1,024, into variables and into a
// CG object), as an in-memory image, and taken as the existing file that a save merges its records into. A fixed
// small variable table (an integer, a 2 x 3 array, two texts, a double) and one CG object stand ready.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "core/errors.h"
#include "graphics/layer_record.h"
#include "graphics/pixel_block.h"
#include "objects/object_tree.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "save/save_data.h"
#include "save/save_load.h"
#include "script/compiled_format.h"
#include "script/variables.h"
#include "tests/support/headless_engine.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/save_writer.h"

namespace {

constexpr uint32_t kInt = 1000, kArray = 1001, kTexts = 1002, kFloat = 1003;

void MakeVariable(uint32_t id, uint8_t type, std::vector<int32_t> dims) {
  ScriptVariable& v = g_VariableTable[id];
  v.mKind = 1;
  v.mDimCount = static_cast<int8_t>(dims.size());
  for (size_t j = 0; j < dims.size(); ++j) v.mDims[j] = dims[j];
  if (type == qbn::kTypeInt) MakeIntArray(id, 3);
  if (type == qbn::kTypeFloat) MakeFloatArray(id, 0.5);
  if (type == qbn::kTypeString) MakeStringArray(id, "t", 1);
}

ObjectNode* Setup() {
  static TempDir folder;
  static HeadlessEngine engine;
  static ObjectNode* cg = [] {
    engine.Locate(folder.path());
    EngineParts parts;
    parts.plugins = true;
    parts.windows = true;
    parts.systemObjects = true;
    engine.Start(parts);
    AllocVariableTable(1004);
    MakeVariable(kInt, qbn::kTypeInt, {});
    MakeVariable(kArray, qbn::kTypeInt, {2, 3});
    MakeVariable(kTexts, qbn::kTypeString, {2});
    MakeVariable(kFloat, qbn::kTypeFloat, {});
    ObjectNode* node = CreateObjectNode(CgRoot(), "W0/pic", 0, 1);
    LayerRecord* r = GetLayerRecord(node);
    AttachCgPixels(r, AllocPixelBlock(2, 2), 2, 2);
    return node;
  }();
  return cg;
}

void Forget() {
  ResetErrorsForTests();
  ResetAbortForTests();
  std::lock_guard<std::mutex> lk(plat::Headless()->mutex);
  plat::Headless()->messageBoxes.clear();
  plat::Headless()->errorDialogs.clear();
}

SaveRecordSpec Var(uint32_t number, uint16_t id, const SaveVarSpec& v) {
  SaveRecordSpec r;
  r.number = number;
  r.body.id = id;
  r.body.payload = WriteVarPayload(v);
  return r;
}

}  // namespace

std::vector<std::vector<uint8_t>> QvFuzzSeeds() {
  SaveVarSpec one;
  one.ints = {7};
  SaveVarSpec array;
  array.dims = {2, 3};
  array.ints = {1, 2, 3, 4, 5, 6};
  SaveVarSpec texts;
  texts.type = 3;
  texts.dims = {2};
  texts.texts = {"ab", "\x93\xfa"};
  SaveVarSpec dbl;
  dbl.type = 2;
  dbl.floats = {2.5};
  SaveRecordSpec group;
  group.number = 2;
  group.body.kind = sav::kKindGroup;
  group.body.entries = {Var(0, kInt, one).body, Var(0, kArray, array).body, Var(0, kTexts, texts).body};
  SaveRecordSpec picture;
  picture.number = 1;
  picture.body.kind = sav::kKindCg;
  SaveCgSpec cg;
  cg.width = 2;
  cg.height = 1;
  cg.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  picture.body.payload = WriteCgPayload(cg);
  const std::vector<uint8_t> image = WriteSaveFile({Var(1, kFloat, dbl)});
  SaveRecordSpec images;
  images.number = 1024;
  images.body = ImageRecordBody({image, {}, image});
  return {
      WriteSaveFile({Var(1, kInt, one), group}),
      WriteSaveFile({picture, Var(2, kTexts, texts)}),
      WriteSaveFile({Var(1, kArray, array), images}),
      image,
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ObjectNode* cg = Setup();
  const std::span<const uint8_t> bytes(data, size);
  for (uint32_t n : {1u, 2u, 1024u}) {
    Forget();
    LoadSaveRecord(bytes, "f.sd", false, n, nullptr);
  }
  Forget();
  LoadSaveRecord(bytes, "f.sd", false, 1, cg);
  Forget();
  LoadSaveRecord(bytes, "(mem)", true, 1, nullptr);
  // The existing file of a save: a built record 2 replaces the file's own, the others are copied.
  Forget();
  FreeMemorySave(-1);
  if (BuildVariableRecord(kInt, g_MemSaveBuffers[2]) == 0) {
    SaveBuffer out;
    uint32_t bad = 0;
    if (BuildSaveFile(bytes, true, out, bad) == MergeResult::kOk) {
      // What the merge wrote is a sound save: every record where the table says, with its own number and inside
      // the file, and ours among them (the copied ones keep their payloads as they were).
      ByteReader r(out.bytes());
      for (uint32_t n = 1; n <= sav::kSlotCount; ++n) {
        uint32_t offset = 0, number = 0, stored = 0;
        r.U32At(sav::TableEntryOffset(n), offset);
        if (offset == 0) {
          if (n == 2) __builtin_trap();
          continue;
        }
        if (!r.U32At(offset, number) || number != n || !r.U32At(uint64_t{offset} + 8, stored) ||
            !r.FitsRange(offset, uint64_t{sav::kRecordHeaderSize} + stored))
          __builtin_trap();
      }
    }
  }
  FreeMemorySave(-1);
  ClearMemImageTables();
  return 0;
}
