// Loading damaged saves: each fault is refused with its own error or message, and no variable, picture or file
// changes. Saves come from qvmake's writer (lying where a case says) and from the engine's own saves, cut short or
// with a byte changed.
#include <cstring>

#include "tests/save/save_fixture.h"

namespace {

const char kGlobals[] =
    "global int vi = 5\n"
    "global int va(2, 3) = 6\n"
    "global str vs(2) = \"keep\"\n"
    "global float vf = 1.5\n";

constexpr char kSnappyError[] = "Snp Uncompress Error.";
constexpr char kDamaged[] = "damaged";  // the box of a damaged save

struct Snapshot {
  std::vector<int64_t> ints;
  std::vector<std::string> texts;
  double f = 0;
  int32_t w = 0, h = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Snapshot&) const = default;
};

class SaveLoadTest : public SaveTest {
 protected:
  // Starts a game whose every step loads data number `n` of save "c" (into the CG "pic" when `cg`).
  void StartLoads(int count, const std::vector<std::string>& first = {}) {
    std::vector<std::string> steps = {"cg name=\"pic\", order=1, file=\"\""};
    steps.insert(steps.end(), first.begin(), first.end());
    loadBase_ = 1 + static_cast<int64_t>(first.size());
    for (int k = 0; k < count; ++k) {
      steps.push_back("loadgame file=\"c\", data=1");
      steps.push_back("loadgame file=\"c\", data=1, cg=\"pic\"");
      steps.push_back("loadgame file=\"c\", data=1024");
    }
    StartSteps(kGlobals, steps);
    ASSERT_EQ(Step(), 0u);
    Paint("W0/pic", 3, 2);
    for (size_t k = 0; k < first.size(); ++k) ASSERT_EQ(Step(), 0u) << first[k];
  }
  enum Into { kVariables, kCg, kImages };
  // Writes `file` as save "c" and loads it: the code reported (or the box's text, kDamaged for the damaged-save
  // box), with the state and the file checked unchanged.
  std::string Load(const std::vector<uint8_t>& file, Into into) {
    WriteSave("c", file);
    ClearBoxes();
    // Steps come in threes: skip to the one that loads the way asked for.
    while ((steps_ - loadBase_) % 3 != into) Step();
    const Snapshot before = Snap();
    const uint32_t code = Step().code;
    EXPECT_TRUE(Snap() == before) << "the state changed";
    EXPECT_EQ(SaveFile("c"), file) << "the file changed";
    const std::vector<std::string> boxes = Boxes();
    if (!boxes.empty()) return IsDamagedBox(boxes[0]) ? kDamaged : boxes[0];
    return std::to_string(code);
  }
  Snapshot Snap() {
    Snapshot s;
    s.ints.push_back(Int("vi"));
    for (int k = 0; k < 6; ++k) s.ints.push_back(Int("va", k));
    s.texts = {Text("vs", 0), Text("vs", 1)};
    s.f = Float("vf");
    const LayerRecord* r = LayerOf(FindObjectNode(CgRoot(), "W0/pic", 0));
    s.w = r->mWidth;
    s.h = r->mHeight;
    s.pixels = Pixels(r);
    return s;
  }
  uint16_t Id(const char* name) { return static_cast<uint16_t>(VarId(name)); }

  int64_t loadBase_ = 1;
};

SaveRecordSpec Record(uint16_t id, const SaveVarSpec& v, uint32_t number = 1) {
  SaveRecordSpec r;
  r.number = number;
  r.body.id = id;
  r.body.payload = WriteVarPayload(v);
  return r;
}
SaveVarSpec Ints(std::vector<uint32_t> dims, std::vector<int64_t> values) {
  SaveVarSpec v;
  v.dims = std::move(dims);
  v.ints = std::move(values);
  return v;
}
SaveVarSpec Texts(std::vector<std::string> texts) {
  SaveVarSpec v;
  v.type = 3;
  v.dims = {static_cast<uint32_t>(texts.size())};
  v.texts = std::move(texts);
  return v;
}
SaveRecordSpec CgRecord(const SaveCgSpec& cg) {
  SaveRecordSpec r;
  r.body.kind = sav::kKindCg;
  r.body.payload = WriteCgPayload(cg);
  return r;
}
SaveCgSpec Picture(int w, int h) {
  SaveCgSpec cg;
  cg.width = w;
  cg.height = h;
  cg.pixels.assign(size_t(w) * h * 4, 0x5A);
  return cg;
}

TEST_F(SaveLoadTest, WriterFaultsAreRefused) {
  StartLoads(40);
  const uint16_t vi = Id("vi"), va = Id("va"), vs = Id("vs");
  const SaveRecordSpec good = Record(vi, Ints({}, {9}));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    Into into;
    std::string expect;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, std::vector<uint8_t> file, std::string expect, Into into = kVariables) {
    cases.push_back({name, std::move(file), into, std::move(expect)});
  };
  auto with = [](SaveRecordSpec r, auto change) {
    change(r);
    return WriteSaveFile({r});
  };
  SaveFileOptions o;
  o.magic = "XIVA";
  add("bad magic", WriteSaveFile({good}, o), "108030");
  o = {};
  o.version = 481;
  add("bad version", WriteSaveFile({good}, o), "108040");
  o = {};
  o.truncateAt = 2000;
  add("table cut short", WriteSaveFile({good}, o), kDamaged);
  o = {};
  o.claimedOffsets[1] = 1000000;
  add("offset past the end", WriteSaveFile({good}, o), kDamaged);
  o = {};
  o.claimedOffsets[1] = 8;
  add("offset into the header", WriteSaveFile({good}, o), kDamaged);
  add("another data number", with(good, [](auto& r) { r.claimedNumber = 2; }), kDamaged);
  add("stored size past the end", with(good, [](auto& r) { r.body.claimedStored = 1u << 30; }), kDamaged);
  add("unpacked size of 4 GB", with(good, [](auto& r) { r.body.claimedUnpacked = 0xFFFFFFFF; }), kDamaged);
  add("decompressed size differs", with(good, [](auto& r) { r.body.claimedUnpacked = 21; }), kSnappyError);
  add("not compressed", with(good, [](auto& r) { r.body.stored = std::vector<uint8_t>{0xFF, 1, 2, 3}; }), kSnappyError);
  add("kind 3", with(good, [](auto& r) { r.body.kind = 3; }), kDamaged);
  add("variable id past the table", with(good, [](auto& r) { r.body.id = 0xFFF0; }), kDamaged);
  SaveVarSpec v = Ints({}, {9});
  v.type = 4;
  add("type 4", WriteSaveFile({Record(vi, v)}), "900000");
  add("9 dimensions", WriteSaveFile({Record(va, Ints({2, 3, 1, 1, 1, 1, 1, 1, 1}, std::vector<int64_t>(6, 1)))}),
      "900000");
  add("a dimension differs", WriteSaveFile({Record(va, Ints({2, 4}, std::vector<int64_t>(8, 1)))}), "108090");
  add("dimension count differs", WriteSaveFile({Record(va, Ints({6}, std::vector<int64_t>(6, 1)))}), "108080");
  add("a scalar into an array", WriteSaveFile({Record(va, Ints({}, {1}))}), "108080");
  add("type differs", WriteSaveFile({Record(vs, Ints({2}, {1, 2}))}), "102120");
  v = Ints({}, {9});
  v.claimedDataSize = 40000001;
  add("data too large", WriteSaveFile({Record(vi, v)}), "108070");
  v.claimedDataSize = 16;
  add("data size past the payload", WriteSaveFile({Record(vi, v)}), kDamaged);
  v = Texts({"a", "b"});
  v.claimedTextLengths[1] = 500;
  add("text length past its payload", WriteSaveFile({Record(vs, v)}), kDamaged);
  add("text of 4,097 bytes", WriteSaveFile({Record(vs, Texts({"a", std::string(4097, 'x')}))}), kDamaged);
  add("one text too few",
      WriteSaveFile({Record(vs,
                            [] {
                              SaveVarSpec t = Texts({"a"});
                              t.dims = {2};
                              return t;
                            }())}),
      kDamaged);
  // A group: its second entry is bad, so its good first entry is not restored either.
  SaveRecordSpec group;
  group.body.kind = sav::kKindGroup;
  group.body.entries = {good.body, Record(vs, Ints({2}, {1, 2})).body};
  add("group with a bad entry", WriteSaveFile({group}), "102120");
  SaveRecordSpec overrun = group;
  overrun.body.entries[1] = good.body;
  overrun.body.entries[1].claimedStored = 200;
  add("group entry overruns its record", WriteSaveFile({overrun}), kDamaged);
  SaveRecordSpec cgEntry = group;
  cgEntry.body.entries[1] = CgRecord(Picture(1, 1)).body;
  add("group entry of kind 1", WriteSaveFile({cgEntry}), kDamaged);
  add("a picture into variables", WriteSaveFile({CgRecord(Picture(2, 2))}), "108050");
  add("a variable into a picture", WriteSaveFile({good}), "108100", kCg);
  SaveCgSpec cg = Picture(2, 2);
  cg.claimedPixelBytes = 20;
  add("picture size disagrees with its pixels", WriteSaveFile({CgRecord(cg)}), kDamaged, kCg);
  cg = Picture(2, 2);
  cg.height = 3;
  add("picture size disagrees with its payload", WriteSaveFile({CgRecord(cg)}), kDamaged, kCg);
  cg = Picture(1, 1);
  cg.width = 8193;
  cg.claimedPixelBytes = 8193 * 4;
  add("picture too wide", WriteSaveFile({CgRecord(cg)}), "ＣＧサイズが大きすぎます。X=8193, Y=1", kCg);
  // Another program's layer layout: whole pixels, but no size where qvrun keeps it. Skipped with its own message.
  cg = Picture(2, 2);
  cg.width = 0;
  cg.height = 0;
  add("picture of another program", WriteSaveFile({CgRecord(cg)}),
      "The picture of data number 1 in the save c.sd was written by another program and is not loaded.", kCg);
  cg.width = 2;
  add("another program's, height 0 only", WriteSaveFile({CgRecord(cg)}),
      "The picture of data number 1 in the save c.sd was written by another program and is not loaded.", kCg);
  cg = Picture(2, 2);
  cg.claimedImageSize = 1600;
  add("layer image of another size", WriteSaveFile({CgRecord(cg)}), kDamaged, kCg);
  add("picture not compressed",
      with(CgRecord(Picture(2, 2)),
           [](auto& r) {
             r.body.stored = {1, 2, 3};
           }),
      "Uncompress Error.", kCg);
  // The record of the images.
  SaveRecordSpec images;
  images.number = 1024;
  images.body = ImageRecordBody({{}, std::vector<uint8_t>(300, 7)});
  SaveRecordSpec lying = images;
  // Slot 1's length (after slot 0's 8 bytes) says 200 where 300 come out.
  (*lying.body.stored)[8] = 200;
  (*lying.body.stored)[9] = 0;
  add("lying image slot", WriteSaveFile({lying}), "Uncompress Status Error 4.", kImages);
  SaveRecordSpec shortImages = images;
  shortImages.body.stored->resize(shortImages.body.stored->size() - 9);
  add("image slots overrun the record", WriteSaveFile({shortImages}), kDamaged, kImages);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.file, c.into), c.expect);
  }
  // The good record itself loads, so the cases above fail for their own fault.
  WriteSave("c", WriteSaveFile({good}));
  while ((steps_ - loadBase_) % 3 != kVariables) Step();
  EXPECT_EQ(Step(), 0u);
  EXPECT_EQ(Int("vi"), 9);
}

// A save written by another program: its picture is skipped with one message, the game goes on and the save's
// variables load.
TEST_F(SaveLoadTest, PictureOfAnotherProgramIsSkippedAndItsVariablesLoad) {
  StartSteps(kGlobals, {"cg name=\"pic\", order=1, file=\"\"",
                        "loadgame file=\"c\", data=1, cg=\"pic\"\nvi = 0\nloadgame file=\"c\", data=2"});
  ASSERT_EQ(Step(), 0u);
  LayerRecord* pic = Paint("W0/pic", 3, 2);
  const std::vector<uint8_t> before = Pixels(pic);
  SaveCgSpec cg = Picture(4, 4);
  cg.width = cg.height = 0;
  SaveRecordSpec picture = CgRecord(cg);
  WriteSave("c", WriteSaveFile({picture, Record(Id("vi"), Ints({}, {77}), 2)}));
  ClearBoxes();
  EXPECT_EQ(Step(), 0u);
  EXPECT_FALSE(Aborted());
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "The picture of data number 1 in the save c.sd was written by another program and is not "
                         "loaded."});
  EXPECT_EQ(Pixels(pic), before);
  EXPECT_EQ(Int("vi"), 77);
}

// The engine's own saves of a group, a text array and a picture, cut short anywhere or with a header byte changed:
// always refused, nothing changed.
TEST_F(SaveLoadTest, OwnSavesCutOrChangedAreRefused) {
  StartLoads(700, {"vi = 41\nva(1, 1) = 42\nsavegame file=\"own1\", data=1, int1",
                   "vs(1) = \"\x93\xfa\"\nsavegame file=\"own2\", data=1, var=vs",
                   "savegame file=\"own3\", data=1, cg=\"pic\""});
  struct Own {
    const char* name;
    Into into;
  } owns[] = {{"own1", kVariables}, {"own2", kVariables}, {"own3", kCg}};
  int refused = 0;
  for (const Own& own : owns) {
    SCOPED_TRACE(own.name);
    const std::vector<uint8_t> file = SaveFile(own.name);
    ASSERT_GT(file.size(), sav::kRecordsStart + 28);
    std::vector<size_t> cuts;
    for (size_t p = 0; p < file.size(); p += (p < 24 || (p >= 4108 && p < 4160)) ? 1 : 97) cuts.push_back(p);
    cuts.push_back(file.size() - 1);
    for (size_t p : cuts) {
      SCOPED_TRACE("cut at " + std::to_string(p));
      ASSERT_NE(Load(std::vector<uint8_t>(file.begin(), file.begin() + p), own.into), "0");
      ++refused;
    }
    // Header bytes of the file, the record and (for the group) its first entry.
    for (size_t p : {0u, 4u, 19u, 4112u, 4116u, 4119u, 4123u, 4124u, 4127u, 4128u, 4131u, 4135u, 4139u}) {
      const bool group = std::string(own.name) == "own1";
      // A group's id and unpacked size, and a picture's id, are read by no load.
      if ((p == 4119 && own.into == kCg) || (group && (p == 4119 || (p >= 4124 && p < 4128)))) continue;
      if (p >= 4128 && !group) break;
      SCOPED_TRACE("byte " + std::to_string(p));
      std::vector<uint8_t> changed = file;
      changed[p] = p == 4124 ? changed[p] + 1 : 0xFF;
      ASSERT_NE(Load(changed, own.into), "0");
      ++refused;
    }
  }
  EXPECT_GT(refused, 200);
}

}  // namespace
