// The E-mote command on a layer that holds a player of the stand-in driver: which entries each argument calls, in
// which order and with what, and the pairs of the two arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/emote.h"
#include "graphics/layer_record.h"
#include "objects/object_tree.h"
#include "plugins/providers.h"
#include "tests/script/script_fixture.h"
#include "tests/support/emote_provider.h"

namespace {

using emote_test::Calls;
using emote_test::Ordinals;
using emote_test::Player;
using Ords = std::vector<uint16_t>;

class EmoteCommandTest : public ScriptTest {
 protected:
  // The provider is registered before the driver loads, and TearDown frees the bridge before
  // resetting the providers: the reverse order.
  void SetUp() override {
    ScriptTest::SetUp();
    emote_test::RegisterProvider();
    ASSERT_EQ(LoadEmoteDriver(), 0);
  }
  void TearDown() override {
    FreeEmoteBridge();
    ResetPluginProvidersForTests();
    ScriptTest::TearDown();
  }
  // Runs `body` in the first frame with a player on the layer "bg.2" of the current path "W0" (none when `player` is
  // false); the code of the last report.
  uint32_t Run(const std::string& vars, const std::string& body, bool player = true) {
    // The endless one-frame wait keeps the script running after the body, so later frames and
    // Restart have a live script.
    EXPECT_EQ(Start(vars + "\nSYSTEM_START:\n" + body + "\nloop\n  wait frames=1\nendloop\n"), 0);
    // The layer is made after Start but before the first frame, so the body's emote finds it.
    ObjectNode* n = CreateObjectNode(CgRoot(), "W0/bg.2", 0, 1);
    EXPECT_NE(n, nullptr);
    LayerRecord* r = GetLayerRecord(n);
    if (player) r->mEmotePlayer = Player(3);
    // Calls made before the frame are dropped, so only the body's calls are checked.
    Calls().clear();
    Frame();
    return LastCode();
  }
};

TEST_F(EmoteCommandTest, EachArgumentCallsItsEntryInTheCommandsOrder) {
  // Everything at once: text, 253, the three floats, 235, then the pairs.
  ASSERT_EQ(Run("global str nm(1) = \"eye\"\nglobal int v(1) = 7",
                "emote name=\"bg\", num=2, count=1, names=nm, values=v, time=1000, op235=3, f216=4, f218=5, "
                "f214=6, op253=1, text=\"\x82\xa0\x82\xa2\", textmode=1"),
            0u);
  // The order is fixed by the command, not by the arguments: f216 is written before f218, yet 218
  // is called before 216.
  ASSERT_EQ(Ordinals(), (Ords{245, 253, 214, 218, 216, 235, 233}));
  for (const auto& c : Calls()) EXPECT_EQ(c.handle, Player(3));
  EXPECT_EQ(Calls()[0].text, "\xe3\x81\x82\xe3\x81\x84");  // the Shift-JIS text as UTF-8
  EXPECT_EQ(Calls()[0].ints, std::vector<int32_t>{1});
  EXPECT_EQ(Calls()[2].floats, std::vector<float>{6});
  EXPECT_EQ(Calls()[3].floats, std::vector<float>{5});
  EXPECT_EQ(Calls()[4].floats, std::vector<float>{4});
  EXPECT_EQ(Calls()[5].floats, std::vector<float>{3});
  // op235 passes its value as the float and four zero ints.
  EXPECT_EQ(Calls()[5].ints, (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(Calls()[6].text, "eye");
  EXPECT_EQ(Calls()[6].floats, (std::vector<float>{7, 60.0f}));  // time 1000 is 60 frames
  EXPECT_EQ(Calls()[6].ints, std::vector<int32_t>{0});
}

struct SingleCase {
  const char* name;
  const char* args;
  Ords ordinals;
};
// Each SingleCase appends its args after name="bg.2" and lists the only ordinals expected; its
// name becomes the test's suffix.
class EmoteSingleTest : public EmoteCommandTest, public testing::WithParamInterface<SingleCase> {};

TEST_P(EmoteSingleTest, CallsOnlyItsEntries) {
  const SingleCase& c = GetParam();
  ASSERT_EQ(Run("", std::string("emote name=\"bg.2\"") + c.args), 0u);
  EXPECT_EQ(Ordinals(), c.ordinals);
}

// op235=0 calls 236 instead of 235, and textmode=0 sends the text to 247. Text with no mode, op253
// other than 1, and pair settings without arrays call nothing.
INSTANTIATE_TEST_SUITE_P(Arguments, EmoteSingleTest,
                         testing::Values(SingleCase{"Op235ZeroCalls236", ", op235=0", {236}},
                                         SingleCase{"Op235NonZeroCalls235", ", op235=-1", {235}},
                                         SingleCase{"TextMode0SendsTo247", ", text=\"a\", textmode=0", {247}},
                                         SingleCase{"TextWithoutModeSendsNothing", ", text=\"a\"", {}},
                                         SingleCase{"Op253OtherThan1CallsNothing", ", op253=2", {}},
                                         SingleCase{"PairsWithoutArraysCallNothing", ", count=3, time=5", {}},
                                         SingleCase{"NameAloneCallsNothing", "", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmoteCommandTest, APairCountIsCutToTheShorterArrayAndTo256) {
  struct Case {
    const char* vars;
    int count;
    size_t pairs;
  };
  // The pairs sent are the smallest of count, the two array lengths and 256: names 3, values 5 and
  // count 4 give 3. A count of zero or below, or arrays of the wrong types, give none.
  const Case cases[] = {
      {"global str nm(3) = \"n\"\nglobal float v(5) = 0.5", 4, 3},       // the names run out
      {"global str nm(5) = \"n\"\nglobal float v(2) = 0.5", 9, 2},       // the values run out
      {"global str nm(300) = \"n\"\nglobal int v(300) = 1", 1000, 256},  // at most 256
      {"global str nm(3) = \"n\"\nglobal float v(3) = 0.5", 0, 0},
      {"global str nm(3) = \"n\"\nglobal float v(3) = 0.5", -2, 0},
      {"global int nm(3) = 1\nglobal float v(3) = 0.5", 3, 0},      // names must be texts
      {"global str nm(3) = \"n\"\nglobal str v(3) = \"1\"", 3, 0},  // values must be numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vars) + " count " + std::to_string(c.count));
    ASSERT_EQ(Run(c.vars, "emote name=\"bg.2\", names=nm, values=v, count=" + std::to_string(c.count)), 0u);
    EXPECT_EQ(Calls().size(), c.pairs);
    for (const auto& call : Calls()) {
      EXPECT_EQ(call.ordinal, 233);
      EXPECT_EQ(call.text, "n");
      // The second float is the time slot, which stays 0 when no time is given.
      EXPECT_EQ(call.floats[1], 0.0f);  // no time given
    }
    // Each case needs a fresh script so that its own arrays are declared.
    Restart();
  }
}

TEST_F(EmoteCommandTest, AnEmptyNameEndsThePairs) {
  ASSERT_EQ(Run("global str nm(4) = \"\"\nglobal float v(4) = 0",
                "nm(0) = \"a\"\nnm(1) = \"b\"\nnm(3) = \"d\"\nv(1) = 2.5\n"
                "emote name=\"bg.2\", names=nm, values=v, count=4"),
            0u);
  // Names are a, b, "", d: the empty third name stops the pairs, so "d" is never sent despite
  // count 4.
  ASSERT_EQ(Ordinals(), (Ords{233, 233}));
  EXPECT_EQ(Calls()[1].text, "b");
  // v(1) pairs with the second name, "b".
  EXPECT_EQ(Calls()[1].floats[0], 2.5f);
}

TEST_F(EmoteCommandTest, AMissingObjectOrPlayerDoesNothing) {
  // The three commands miss in three ways: no such object, "bg" with no number, and "bg.2" with no
  // player. None of them reports an error or calls an entry.
  EXPECT_EQ(Run("", "emote name=\"nothing\", op235=0\nemote name=\"bg\", op235=0\nemote name=\"bg.2\", op235=0", false),
            0u);
  EXPECT_FALSE(Aborted());
  EXPECT_EQ(Ordinals(), Ords{});
}

}  // namespace
