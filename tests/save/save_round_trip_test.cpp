// A game's state saved and loaded back through the commands: into a file, an in-memory image, and the record of
// the in-memory images carried in a file.
#include <cstring>

#include "tests/save/save_fixture.h"

namespace {

// Shift-JIS: 日本 and ソ (its trail byte is 0x5C, which is no folder separator).
const char kSjis[] = "\x93\xfa\x96\x7b\x83\x5c";

const char kGlobals[] =
    "global int i = 0\n"
    "global float f = 0\n"
    "global str s = \"\"\n"
    "global str e = \"x\"\n"
    "global int a(2, 3) = 0\n"
    "global str t(3) = \"\"\n";

struct State {
  int64_t i;
  double f;
  std::string s, e;
  int64_t a12, a00;
  std::string t0, t1, t2;
};

class SaveRoundTripTest : public SaveTest {
 protected:
  State Read() {
    return {Int("i"),    Float("f"),   Text("s"),    Text("e"),   Int("a", 5),
            Int("a", 0), Text("t", 0), Text("t", 1), Text("t", 2)};
  }
  void ExpectSaved() {
    State st = Read();
    EXPECT_EQ(st.i, -1234567890123);
    EXPECT_EQ(st.f, 2.5);
    EXPECT_EQ(st.s, kSjis);
    EXPECT_EQ(st.e, "");
    EXPECT_EQ(st.a12, 7);
    EXPECT_EQ(st.a00, 0);
    EXPECT_EQ(st.t0, "first");
    EXPECT_EQ(st.t1, "");
    EXPECT_EQ(st.t2, kSjis);
  }
};

const std::string kSet = std::string("i = -1234567890123\nf = 2.5\ns = \"") + kSjis +
                         "\"\ne = \"\"\na(1, 2) = 7\nt(0) = \"first\"\nt(2) = \"" + kSjis + "\"";
const char kClobber[] = "i = 1\nf = 1\ns = \"z\"\ne = \"z\"\na(1, 2) = 1\nt(0) = \"z\"\nt(1) = \"z\"\nt(2) = \"z\"";
// One record per variable, one element of the array standing for the whole of it.
const char kBuild[] =
    "savegame data=1, var=i\nsavegame data=2, var=f\nsavegame data=3, var=s\nsavegame data=4, var=e\n"
    "savegame data=5, var=a(0, 1)\nsavegame data=6, var=t";
const char kLoadAll[] =
    "loadgame %s, data=1\nloadgame %s, data=2\nloadgame %s, data=3\nloadgame %s, data=4\nloadgame %s, data=5\n"
    "loadgame %s, data=6";

std::string LoadAll(const std::string& source) {
  std::string out = kLoadAll;
  for (size_t at; (at = out.find("%s")) != std::string::npos;) out.replace(at, 2, source);
  return out;
}

TEST_F(SaveRoundTripTest, VariablesThroughAFileAndAnImage) {
  for (const char* target : {"file=\"slot\"", "mem=7"}) {
    SCOPED_TRACE(target);
    StartSteps(kGlobals, {kSet, std::string(kBuild) + "\nsavegame " + target, kClobber, LoadAll(target)});
    for (int k = 0; k < 3; ++k) ASSERT_EQ(Step(), 0u) << k;
    EXPECT_EQ(Int("i"), 1);
    ASSERT_EQ(Step(), 0u);
    ExpectSaved();
    Restart();
  }
}

// The images travel in a file as data number 1,024; loading it brings back every image.
TEST_F(SaveRoundTripTest, ImagesThroughTheirRecordInAFile) {
  StartSteps(kGlobals, {kSet, std::string(kBuild) + "\nsavegame mem=499", "savegame mem=99999\nsavegame file=\"all\"",
                        std::string(kClobber) + "\nsavegame data=1, var=i\nsavegame mem=499",
                        "i = 5\nloadgame mem=499, data=1\nloadgame mem=499, data=2", "loadgame file=\"all\", data=1024",
                        LoadAll("mem=499")});
  for (int k = 0; k < 4; ++k) ASSERT_EQ(Step(), 0u) << k;
  // Image 499 now holds only the clobbered i.
  EXPECT_EQ(Step(), Survived(102110));
  EXPECT_EQ(Int("i"), 1);
  ASSERT_EQ(Step(), 0u);
  ASSERT_EQ(Step(), 0u);
  ExpectSaved();
}

// Groups: every variable of one kind and type in one record.
TEST_F(SaveRoundTripTest, GroupsOfEveryKindAndType) {
  std::string globals;
  const char* types[] = {"int", "float", "str"};
  for (int type = 0; type < 3; ++type)
    for (int kind = 1; kind <= 4; ++kind)
      for (int j = 0; j < 2; ++j)
        globals += std::string("global ") + types[type] + " g" + std::to_string(type) + std::to_string(kind) +
                   std::to_string(j) + (j ? "(2)" : "") + (type == 2 ? " = \"\"\n" : " = 0\n");
  std::string set, clobber, save, load;
  int data = 1;
  const char* selectors[] = {"int", "float", "str"};
  for (int type = 0; type < 3; ++type)
    for (int kind = 1; kind <= 4; ++kind) {
      const std::string base = "g" + std::to_string(type) + std::to_string(kind);
      const std::string value = std::to_string(type * 10 + kind);
      const std::string v = type == 2 ? "\"" + value + "\"" : value;
      set += base + "0 = " + v + "\n" + base + "1(1) = " + v + "\n";
      clobber +=
          base + "0 = " + (type == 2 ? "\"\"" : "0") + "\n" + base + "1(1) = " + (type == 2 ? "\"\"" : "0") + "\n";
      save += "savegame data=" + std::to_string(data) + ", " + selectors[type] + std::to_string(kind) + "\n";
      load += "loadgame file=\"g\", data=" + std::to_string(data) + "\n";
      ++data;
    }
  StartSteps(globals, {"", set + save + "savegame file=\"g\"", clobber, load});
  // The kinds come from the variable list; the assembler writes kind 1, so the test gives each its own.
  for (int type = 0; type < 3; ++type)
    for (int kind = 1; kind <= 4; ++kind)
      for (int j = 0; j < 2; ++j)
        g_VariableTable[VarId("g" + std::to_string(type) + std::to_string(kind) + std::to_string(j))].mKind =
            static_cast<uint8_t>(kind);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(Step(), 0u) << k;
  EXPECT_EQ(Int("g011"), 0);
  ASSERT_EQ(Step(), 0u);
  for (int type = 0; type < 3; ++type)
    for (int kind = 1; kind <= 4; ++kind) {
      const std::string base = "g" + std::to_string(type) + std::to_string(kind);
      const int64_t value = type * 10 + kind;
      SCOPED_TRACE(base);
      if (type == 0) {
        EXPECT_EQ(Int(base + "0"), value);
        EXPECT_EQ(Int(base + "1", 1), value);
      } else if (type == 1) {
        EXPECT_EQ(Float(base + "0"), static_cast<double>(value));
        EXPECT_EQ(Float(base + "1", 1), static_cast<double>(value));
      } else {
        EXPECT_EQ(Text(base + "0"), std::to_string(value));
        EXPECT_EQ(Text(base + "1", 1), std::to_string(value));
      }
    }
  // Each group record holds exactly the variables of its kind and type.
  ParsedSave parsed;
  ASSERT_TRUE(ParseSaveFile(SaveFile("g"), parsed));
  ASSERT_EQ(parsed.records.size(), 12u);
  for (const ParsedSaveRecord& r : parsed.records) {
    EXPECT_EQ(r.body.kind, 2);
    EXPECT_EQ(r.body.entries.size(), 2u) << r.number;
  }
}

// A picture with alpha loaded into another layer: the same pixels, the layer keeps its own place.
TEST_F(SaveRoundTripTest, CgPictureIntoAnotherLayer) {
  for (const char* target : {"file=\"cg\"", "mem=0"}) {
    SCOPED_TRACE(target);
    StartSteps("", {"cg name=\"pic\", order=1, file=\"\", x=5, y=6\ncg name=\"other\", num=2, file=\"\", x=40, y=50",
                    std::string("savegame ") + target + ", data=9, cg=\"pic\"",
                    std::string("loadgame ") + target + ", data=9, cg=\"other\", num=2"});
    ASSERT_EQ(Step(), 0u);
    LayerRecord* pic = Paint("W0/pic", 7, 5);
    ASSERT_EQ(Step(), 0u);
    ASSERT_EQ(Step(), 0u);
    LayerRecord* other = LayerOf(FindObjectNode(CgRoot(), "W0/other.2", 0));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->mWidth, 7);
    EXPECT_EQ(other->mHeight, 5);
    EXPECT_EQ(Pixels(other), Pixels(pic));
    EXPECT_EQ(other->mTransparent, 1);
    EXPECT_EQ(other->mX, 40);
    EXPECT_EQ(other->mY, 50);
    Restart();
  }
}

}  // namespace
