// The loaders of the compiled data files and script files: a valid game starts its SYSTEM task at the label, and
// every damaged or lying file stops the start with an engine error instead of a read out of bounds.
#include <cstring>
#include <functional>
#include <optional>

#include "app/display_modes.h"
#include "app/main_window.h"
#include "base/byte_reader.h"
#include "base/hash.h"
#include "files/file_access.h"
#include "files/file_lookup.h"
#include "script/command_list.h"
#include "script/engine_config.h"
#include "script/labels.h"
#include "script/script_errors.h"
#include "tests/script/script_fixture.h"
#include "tools/qvmake/command_list.h"
#include "tools/qvmake/compiled_writer.h"

namespace {

// Each game below puts this loop after its label, so the task waits one frame per pass and stays
// alive over several frames instead of ending at once.
const char kLoop[] = "loop\n  wait frames=1\nendloop\n";

using Change = void (*)(AssembledGame&, GameFiles&);

// A key word with four different bytes lets the test see in which order they land in g_ScriptKey.
TEST_F(ScriptTest, MinimalGameStartsSystemAtItsLabelWithANonZeroKey) {
  AssembleOptions options;
  options.keyWord = 0xA5C3E1F7;
  // The label follows nop, nop and block, so it names command 3. Start returns 0 when the SYSTEM
  // task was started.
  ASSERT_EQ(Start({{"main.qvs", std::string("nop\nnop\nblock\nSYSTEM_START:\n") + kLoop + "endblock\n"}}, options), 0);
  ScriptTask* system = Task("SYSTEM");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->mRootFlag, 1);
  EXPECT_EQ(system->mFileNumber, 0);
  EXPECT_EQ(system->mPc, 3u);         // the label's command: the loop after two nops and the block
  EXPECT_EQ(system->mBlockDepth, 1);  // the label lies inside the block
  EXPECT_EQ(system->mLoopDepth, 0);
  EXPECT_EQ(g_ScriptKey[0], 0xA5);  // most significant byte first
  EXPECT_EQ(g_ScriptKey[3], 0xF7);
  // Running frames makes the task enter the loop, so its loop depth goes from 0 at the start to 1.
  // The one-frame wait keeps it there without an error dialog.
  Frames(3);
  EXPECT_FALSE(Aborted());
  EXPECT_EQ(system->mLoopDepth, 1);
  EXPECT_TRUE(backend_->errorDialogs.empty());
}

// The files are written with one key and started with another, so decoding the script file must
// fail.
TEST_F(ScriptTest, AScriptFileReadWithTheWrongKeyIsRefused) {
  AssembleOptions options;
  options.keyWord = 0x01020304;
  std::string error;
  ASSERT_TRUE(WriteScriptGame(dir_, {{"main.qvs", std::string("SYSTEM_START:\n") + kLoop}}, options, error));
  // The key differs from the writing key only in its last byte, 0x04 against 0x05. That is enough
  // for the script file to be refused as corrupt instead of being run.
  SetScriptKeyWord(0x01020305);
  EXPECT_EQ(StartScriptSystem(), 1);
  EXPECT_EQ(LastCode(), kErrCorruptFile);
}

// Starts a game after `change` altered one of its files; the code of the report that stopped it.
struct BadGame {
  // Shown by SCOPED_TRACE so a failing case names itself.
  const char* name;
  // Changes the assembled game or its written files before the start.
  Change change;
  // Expected from LastCode() after the start fails.
  uint32_t code;
};

// Find must return an existing file of the set, since its result is dereferenced without a check.
void ReplaceFile(GameFiles& files, const std::string& path, std::vector<uint8_t> bytes) { *files.Find(path) = bytes; }

// Each game here has a single script file whose first label is SYSTEM_START, followed by the three
// commands of kLoop.
const BadGame kBadGames[] = {
    {"version 499",
     [](AssembledGame& g, GameFiles& f) {
       // The table is rewritten with the game's own highest variable id, so the version is the
       // only field that can be refused.
       ReplaceFile(f, "qvbin/qvt.qbn", WriteScriptTable(g.highestVariableId, 0, 499));
     },
     kErrTableVersion},
    {"script number outside the list",
     [](AssembledGame& g, GameFiles& f) {
       // The list holds one script file, so number 5 points outside it and gets its own code
       // rather than the corrupt-file one.
       g.scriptList[0].number = 5;
       ReplaceFile(f, "qvbin/qvt_list.qbn", WriteScriptFileList(g.scriptList));
     },
     kErrScriptNumber},
    {"variable id outside the table",
     [](AssembledGame& g, GameFiles& f) {
       VariableListEntry e;
       // One past the highest id in the table is the smallest id that is out of range.
       e.id = static_cast<uint16_t>(g.highestVariableId + 1);
       g.variables.push_back(e);
       ReplaceFile(f, "qvbin/qvv.qbn", WriteVariableList(g.variables));
     },
     kErrVariableIdInList},
    {"label in a file that does not exist",
     [](AssembledGame& g, GameFiles& f) {
       // The game has one script file, so file 3 does not exist.
       g.labels[0].file = 3;
       ReplaceFile(f, "qvbin/qvl.qbn", WriteLabelList(g.labels));
     },
     kErrCorruptFile},
    {"label depth beyond the stacks",
     [](AssembledGame& g, GameFiles& f) {
       // A block depth of 64 is refused as corrupt at load time, before any task is built from the
       // label.
       g.labels[0].blockDepth = 64;
       ReplaceFile(f, "qvbin/qvl.qbn", WriteLabelList(g.labels));
     },
     kErrCorruptFile},
    {"label command beyond its file",
     [](AssembledGame& g, GameFiles& f) {
       // The file holds three commands (loop, wait, endloop), so command 1000 lies far beyond its
       // end.
       g.labels[0].command = 1000;
       ReplaceFile(f, "qvbin/qvl.qbn", WriteLabelList(g.labels));
     },
     kErrCorruptFile},
    {"no SYSTEM_START",
     [](AssembledGame& g, GameFiles& f) {
       // One letter short, the list stays well formed. The start fails only because the
       // SYSTEM_START lookup finds nothing, which is why the code is kErrNoSuchLabel.
       g.labels[0].name = "SYSTEM_STAR";
       ReplaceFile(f, "qvbin/qvl.qbn", WriteLabelList(g.labels));
     },
     kErrNoSuchLabel},
    {"a command list of 120 commands",
     [](AssembledGame&, GameFiles& f) {
       // Dropping the last entry of the reference list leaves it one command short, and such a
       // list is refused as corrupt.
       std::vector<CommandSpec> list = ReferenceCommandList();
       list.pop_back();
       ReplaceFile(f, "qvbin/qvc.qbn", WriteCommandList(list, ReferenceErrnoTexts(), ReferenceKeyTable()));
     },
     kErrCorruptFile},
    {"a command list that claims more commands",
     [](AssembledGame&, GameFiles& f) {
       CommandListOptions o;
       // The header claims far more commands than the bytes hold. The count has to be checked
       // against the file size before it is used.
       o.claimedCount = 0xFFFFFFFF;
       ReplaceFile(f, "qvbin/qvc.qbn",
                   WriteCommandList(ReferenceCommandList(), ReferenceErrnoTexts(), ReferenceKeyTable(), o));
     },
     kErrCorruptFile},
    {"a script list that claims more files",
     [](AssembledGame& g, GameFiles& f) {
       // 0x40000000 is 2^30, so multiplied by any entry size of four bytes or more it reaches 2^32
       // and wraps in 32-bit arithmetic. The start must still be refused.
       ReplaceFile(f, "qvbin/qvt_list.qbn", WriteScriptFileList(g.scriptList, 0x40000000));
     },
     kErrCorruptFile},
    {"a script name longer than the list",
     [](AssembledGame& g, GameFiles& f) {
       // 0xFFFFFFF0 plus 16 is 2^32, so added to any position of 16 or more this length wraps
       // around to a small value.
       g.scriptList[0].claimedLength = 0xFFFFFFF0;
       ReplaceFile(f, "qvbin/qvt_list.qbn", WriteScriptFileList(g.scriptList));
     },
     kErrCorruptFile},
    {"a variable list that claims more entries",
     [](AssembledGame& g, GameFiles& f) { ReplaceFile(f, "qvbin/qvv.qbn", WriteVariableList(g.variables, 0xFFFF)); },
     kErrCorruptFile},
    {"a variable of ten dimensions",
     [](AssembledGame& g, GameFiles& f) {
       VariableListEntry e;
       // The id does not matter for the next two cases: they expect the corrupt-file code, not the
       // out-of-range id code.
       e.id = 1000;
       // Every size is 1, so the count of ten dimensions is the only thing that can be refused.
       e.dims.assign(10, 1);
       g.variables.push_back(e);
       ReplaceFile(f, "qvbin/qvv.qbn", WriteVariableList(g.variables));
     },
     kErrCorruptFile},
    {"a variable of type 4",
     [](AssembledGame& g, GameFiles& f) {
       VariableListEntry e;
       e.id = 1000;
       // Type 4 is refused as corrupt.
       e.type = 4;
       g.variables.push_back(e);
       ReplaceFile(f, "qvbin/qvv.qbn", WriteVariableList(g.variables));
     },
     kErrCorruptFile},
    {"a label list that claims more labels",
     [](AssembledGame& g, GameFiles& f) { ReplaceFile(f, "qvbin/qvl.qbn", WriteLabelList(g.labels, 0x7FFFFFFF)); },
     kErrCorruptFile},
    {"a table of more variables than can be",
     [](AssembledGame&, GameFiles& f) { ReplaceFile(f, "qvbin/qvt.qbn", WriteScriptTable(0xFFFFFFFF, 0)); },
     kErrCorruptFile},
};

// Each case expects the start to return 1, the case's code as the last one reported, and the abort
// flag set.
TEST_F(ScriptTest, DamagedDataFilesStopTheStartWithTheirErrors) {
  for (const BadGame& c : kBadGames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Start({{"main.qvs", std::string("SYSTEM_START:\n") + kLoop}}, {}, c.change), 1);
    EXPECT_EQ(LastCode(), c.code) << g_ErrorReportText;
    EXPECT_TRUE(Aborted());
    // Restart clears the stopped state before the next case, so each case starts from scratch.
    Restart();
  }
}

// Every data file cut short anywhere stops the start cleanly.
TEST_F(ScriptTest, DataFilesCutShortAreRefused) {
  // All five data files and the first script file are cut in turn.
  const char* names[] = {"qvbin/qvc.qbn", "qvbin/qvt.qbn", "qvbin/qvt_list.qbn",
                         "qvbin/qvv.qbn", "qvbin/qvl.qbn", "qvbin/qvt00000.qbn"};
  std::string error;
  AssembledGame game;
  // The global string gives the variable list an entry, so its file has records to cut through.
  ASSERT_TRUE(
      AssembleScripts({{"main.qvs", std::string("global str s = \"x\"\nSYSTEM_START:\n") + kLoop}}, game, error));
  const GameFiles whole = WriteGameFiles(game, {});
  for (const char* name : names) {
    size_t size = whole.Find(name)->size();
    // Cuts go from an empty file, through two fixed small lengths and the half, to one byte short.
    // Every cut must stop the start.
    for (size_t cut : {size_t{0}, size_t{7}, size_t{12}, size / 2, size - 1}) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(cut));
      // Only the cut file differs from the whole set; every other file is written back unchanged.
      GameFiles files = whole;
      files.Find(name)->resize(cut);
      for (const auto& f : files.files) dir_.Write(f.first, f.second);
      // The key is set again before each start, as in the other tests that call StartScriptSystem
      // directly.
      SetScriptKeyWord(kScriptKeyWord);
      EXPECT_NE(StartScriptSystem(), 0);
      EXPECT_TRUE(Aborted());
      Restart();
    }
  }
}

// An error list cut inside its header cannot give any text: the start stops with a report that still names the
// damaged file and its code.
TEST_F(ScriptTest, AnErrorListCutInsideItsHeaderIsNamed) {
  std::string error;
  AssembledGame game;
  ASSERT_TRUE(AssembleScripts({{"main.qvs", std::string("SYSTEM_START:\n") + kLoop}}, game, error));
  const GameFiles whole = WriteGameFiles(game, {});
  // All three lengths, 0, 7 and 15, stop inside the error list's header.
  for (size_t cut : {size_t{0}, size_t{7}, size_t{15}}) {
    SCOPED_TRACE(cut);
    GameFiles files = whole;
    files.Find("qvbin/qve.qbn")->resize(cut);
    for (const auto& f : files.files) dir_.Write(f.first, f.second);
    SetScriptKeyWord(kScriptKeyWord);
    EXPECT_NE(StartScriptSystem(), 0);
    EXPECT_TRUE(Aborted());
    // Even with no error text to read, the report holds the code in brackets and the file path
    // with a backslash separator.
    EXPECT_NE(g_ErrorReportText.find("[901050] qvbin\\qve.qbn"), std::string::npos) << g_ErrorReportText;
    Restart();
  }
}

// A script file whose header or records lie: each is refused when it is loaded.
struct BadScript {
  const char* name;
  // Edits the compiled script, the writer options, or both, before the script file is written
  // again.
  std::function<void(CompiledScript&, ScriptFileOptions&)> change;
};

TEST_F(ScriptTest, LyingScriptFilesAreRefusedWhenLoaded) {
  const BadScript cases[] = {
      {"more commands than the sections hold",
       [](CompiledScript&, ScriptFileOptions& o) { o.claimedCommandCount = 1000; }},
      {"a command section smaller than 4 N",
       [](CompiledScript& s, ScriptFileOptions& o) {
         // The script has four commands (loop, wait, endloop, goto), so 4 × 4 − 1 gives 15 bytes,
         // one short of the 16 the commands need.
         o.claimedCommandSize = static_cast<uint32_t>(4 * s.commands.size() - 1);
       }},
      {"a line section smaller than 4 N",
       [](CompiledScript& s, ScriptFileOptions& o) {
         // 4 × 4 − 4 gives 12 bytes, room for one line entry fewer than there are commands.
         o.claimedLineSize = static_cast<uint32_t>(4 * s.commands.size() - 4);
       }},
      {"sections larger than the file",
       [](CompiledScript&, ScriptFileOptions& o) { o.claimedExpressionSize = 0xFFFFFF00; }},
      {"more argument records than the section",
       [](CompiledScript& s, ScriptFileOptions&) { s.commands[0].claimedArgCount = 200; }},
      {"an argument id at 100", [](CompiledScript& s, ScriptFileOptions&) { s.commands[1].args[0].id = 100; }},
      {"an argument id beyond the command's list",
       [](CompiledScript& s, ScriptFileOptions&) {
         s.commands[1].args[0].id = 2;  // wait has two arguments
       }},
      {"an expression past its section",
       [](CompiledScript& s, ScriptFileOptions&) {
         // The offset equals the section size, the first position outside the section, so only a
         // strict bound refuses it.
         s.commands[1].args[0].offset = static_cast<uint32_t>(s.expressions.size());
       }},
      {"an expression length that wraps",
       [](CompiledScript& s, ScriptFileOptions&) { s.commands[1].args[0].length = 0xFFFFFFFF; }},
      {"a loop end outside the file", [](CompiledScript& s, ScriptFileOptions&) { s.commands[0].args[1].length = 99; }},
      {"a resolved label index beyond the list",
       [](CompiledScript& s, ScriptFileOptions&) { s.commands[3].args[0].length = qbn::kResolvedLabelFlag + 7; }},
  };
  // The game is assembled again for each case because the change edits game.scripts[0] in place.
  for (const BadScript& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    AssembledGame game;
    // 0 loop, 1 wait, 2 endloop, 3 goto
    ASSERT_TRUE(
        AssembleScripts({{"main.qvs", std::string("SYSTEM_START:\n") + kLoop + "goto SYSTEM_START\n"}}, game, error));
    GameFiles files = WriteGameFiles(game, {});
    ScriptFileOptions o;
    // The change comes after WriteGameFiles, so the data files stay valid and only the script file
    // written next carries the lie.
    c.change(game.scripts[0], o);
    *files.Find("qvbin/qvt00000.qbn") = WriteScriptFile(game.scripts[0], kScriptKeyWord, o);
    for (const auto& f : files.files) dir_.Write(f.first, f.second);
    SetScriptKeyWord(kScriptKeyWord);
    // The first script file is loaded during the start, so the lie stops it there with return
    // value 1.
    EXPECT_EQ(StartScriptSystem(), 1);
    EXPECT_EQ(LastCode(), kErrCorruptFile) << g_ErrorReportText;
    // A damaged file is never kept as an empty record.
    ASSERT_NE(g_ScriptFileTable, nullptr);
    EXPECT_EQ(g_ScriptFileTable[0], nullptr);
    Restart();
  }
}

// The main file and other.qvs become script files 0 and 1.
TEST_F(ScriptTest, ScriptFilesLoadOnceAndOnlyWhenNeeded) {
  ASSERT_EQ(Start({{"main.qvs", "SYSTEM_START:\nwait frames=1\ngoto OTHER\n"},
                   {"other.qvs", std::string("OTHER:\n") + kLoop}}),
            0);
  // The SYSTEM task starts in file 0, so that file is loaded by the start.
  EXPECT_NE(g_ScriptFileTable[0], nullptr);
  EXPECT_EQ(g_ScriptFileTable[1], nullptr);  // not needed yet
  // The first frame runs the wait and the second runs the goto. The jump into OTHER is what loads
  // file 1.
  Frames(2);
  ASSERT_NE(g_ScriptFileTable[1], nullptr);
  const ScriptFile* loaded = g_ScriptFileTable[1];
  // Loading a file that is already in the table returns 0.
  EXPECT_EQ(LoadScriptFile(1), 0);
  EXPECT_EQ(g_ScriptFileTable[1], loaded);  // a second load does nothing
  // The task now runs in the file the jump loaded.
  EXPECT_EQ(Task("SYSTEM")->mFileNumber, 1);
  EXPECT_FALSE(Aborted());
}

TEST_F(ScriptTest, AJumpIntoAMissingFileIsReportedAndNeverRunsAnEmptyRecord) {
  ASSERT_EQ(Start({{"main.qvs", "SYSTEM_START:\nwait frames=1\ngoto OTHER\n"},
                   {"other.qvs", std::string("OTHER:\n") + kLoop}}),
            0);
  // File 1 was never loaded, so removing it after the start goes unnoticed until the goto needs
  // it.
  std::remove((dir_.path() + "qvbin/qvt00001.qbn").c_str());
  Frames(2);
  EXPECT_TRUE(Aborted());
  // Exactly one error dialog is shown for the failed jump.
  EXPECT_EQ(backend_->errorDialogs.size(), 1u);
  EXPECT_NE(g_ErrorReportText.find("qvt00001.qbn"), std::string::npos) << g_ErrorReportText;
  EXPECT_EQ(g_ScriptFileTable[1], nullptr);
  EXPECT_EQ(LoadScriptFile(1), -1);  // still not there, and still not an empty record
  EXPECT_EQ(g_ScriptFileTable[1], nullptr);
}

TEST_F(ScriptTest, ALabelMissingAtLoadTimeIsReportedWhenTheJumpRuns) {
  // Start takes a single source text here.
  ASSERT_EQ(Start("SYSTEM_START:\nwait frames=1\ngoto NOWHERE\n"), 0);
  // The jump kept its label text: nothing is reported until it runs.
  EXPECT_FALSE(Aborted());
  // The first frame only runs the wait; the goto runs on the second.
  Frame();
  EXPECT_FALSE(Aborted());
  Frame();
  EXPECT_EQ(LastCode(), kErrNoSuchLabel);
  EXPECT_NE(g_ErrorReportText.find("NOWHERE"), std::string::npos);
  // The report names the script file and the line of the jump.
  EXPECT_EQ(g_ErrorReportText.rfind("[対象ファイル]\nmain.qvs\n\n[場所]\n3 行目\n\n[内容]\n\n", 0), 0u)
      << g_ErrorReportText;
}

// A label that exists when the file is loaded is stored in the jump's argument as
// kResolvedLabelFlag plus its index in g_LabelTable.
TEST_F(ScriptTest, LabelsResolvedAtLoadTimeKeepTheirIndexInTheRecord) {
  ASSERT_EQ(Start("SYSTEM_START:\ngoto NEXT\nNEXT:\nloop\nwait frames=1\nendloop\n"), 0);
  const ScriptFile* f = g_ScriptFileTable[0];
  // SYSTEM_START is command 0, the goto, so its first argument holds the label.
  uint32_t length = GetU32(f->mFirstArg[0] + qbn::arg::kLength);
  ASSERT_GE(length, qbn::kResolvedLabelFlag);
  // Subtracting the flag gives the table index. For example, a length of the flag plus 1 names the
  // label at index 1.
  EXPECT_EQ(g_LabelTable[length - qbn::kResolvedLabelFlag].name, "NEXT");
  // Running the jump through the stored index must not abort.
  Frame();
  EXPECT_FALSE(Aborted());
}

// The test starts no game, so it sets up the platform and the globals it needs by hand.
TEST(Labels, ForgedEqualHashesAreTellApartByName) {
  plat::InstallHeadlessForTests();
  plat::SetDialogEcho(false);
  // Labels are checked against the script file count, so one file is declared before parsing and
  // cleared again at the end.
  g_ScriptFileCount = 1;
  // alpha is given beta's real hash, so two entries share one hash.
  uint32_t hb = MurmurHash2("beta", 4);
  std::vector<LabelListEntry> labels = {
      {"alpha", 1, 0, 0, 0, hb},  // claims beta's hash
      {"beta", 2, 0, 0, 0, {}},
      {"gamma", 3, 0, 0, 0, MurmurHash2("delta", 5)},  // a hash present with another name
  };
  ASSERT_EQ(ParseLabelList(WriteLabelList(labels)), 0);
  ASSERT_EQ(g_LabelCount, 3u);
  // beta's command is 2 and alpha's is 1. Getting 2 shows that entries with equal hashes are told
  // apart by name.
  int32_t beta = FindLabel("beta", 4);
  ASSERT_GE(beta, 0);
  EXPECT_EQ(g_LabelTable[beta].command, 2u);
  // gamma is stored under delta's hash, but the names differ, so the lookup fails.
  EXPECT_EQ(FindLabel("delta", 5), -1);
  // alpha is stored only under beta's hash, so a lookup by its own name's hash finds nothing.
  EXPECT_EQ(FindLabel("alpha", 5), -1);
  EXPECT_EQ(FindLabel("gamma", 5), -1);  // stored under another hash
  // The label table is freed so later tests start without it.
  FreeLabelsForTests();
  g_ScriptFileCount = 0;
}

// ---- qvcfg.qbn ----

class EngineConfigTest : public ::testing::Test {
 protected:
  // Dialogs are silenced and the reference error texts are loaded so every refusal has a report
  // whose code can be read.
  void SetUp() override {
    plat::InstallHeadlessForTests();
    plat::SetDialogEcho(false);
    ResetErrorsForTests();
    ResetAbortForTests();
    ParseErrorTextTable(WriteErrorList(ReferenceErrorRows()));
    ASSERT_EQ(CreateWindowRecords(), 0);
    // The desktop size is what a width and height of 0 resolve to.
    g_DesktopWidth = 1920;
    g_DesktopHeight = 1080;
    // The texture size is computed only while it is zero, as the options test shows, so it is
    // cleared first.
    g_ScreenTextureWidth = g_ScreenTextureHeight = 0;
  }
  void TearDown() override { FreeWindowRecords(); }
};

TEST_F(EngineConfigTest, EachRuleOfTheConfiguration) {
  struct Case {
    const char* name;
    int32_t width, height;
    uint32_t threaded;
    std::string title;
    // When set, this length is written in place of the title's real length.
    std::optional<uint16_t> titleLength;
    uint32_t code;  // 0: accepted
    // Checked only for accepted cases.
    int32_t wantWidth = 0, wantHeight = 0, textureW = 0, textureH = 0;
  };
  // The cases show these rules. Width runs from 128 to 8192 and height is at least 16; 0 by 0
  // means the desktop size. The texture is the smallest power of two at or above each side, at
  // least 256 and at most 4096: 640 by 480 gives 1024 by 512, 4097 gives 4096, and 16 gives 256.
  const Case cases[] = {
      {"desktop size", 0, 0, 0, "t", {}, 0, 1920, 1080, 2048, 2048},
      {"width 0 alone", 0, 100, 0, "t", {}, kErrBadConfiguration},
      {"height 0 alone", 640, 0, 0, "t", {}, kErrBadConfiguration},
      {"narrowest", 128, 16, 0, "t", {}, 0, 128, 16, 256, 256},
      {"too narrow", 127, 480, 0, "t", {}, kErrBadConfiguration},
      {"too low", 640, 15, 0, "t", {}, kErrBadConfiguration},
      {"largest", 8192, 8192, 0, "t", {}, 0, 8192, 8192, 4096, 4096},
      {"too wide", 8193, 480, 0, "t", {}, kErrBadConfiguration},
      {"width 1000", 1000, 600, 0, "t", {}, 0, 1000, 600, 1024, 1024},
      {"width 4097", 4097, 2048, 0, "t", {}, 0, 4097, 2048, 4096, 2048},
      {"threaded", 640, 480, 1, "t", {}, 0, 640, 480, 1024, 512},
      {"threaded mode 2", 640, 480, 2, "t", {}, kErrBadConfiguration},
      {"title of 128 bytes", 640, 480, 0, std::string(128, 'a'), {}, 0, 640, 480, 1024, 512},
      {"title of 129 bytes", 640, 480, 0, std::string(129, 'a'), {}, kErrTitleTooLong},
      {"size checked before the title", 1, 1, 0, std::string(129, 'a'), {}, kErrBadConfiguration},
      {"title longer than the file", 640, 480, 0, "ab", 100, kErrCorruptFile},
  };
  // Errors, abort, the error texts, texture and window sizes are reset for each case so nothing
  // from an earlier case can make a later one pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetErrorsForTests();
    ResetAbortForTests();
    ParseErrorTextTable(WriteErrorList(ReferenceErrorRows()));
    g_ScreenTextureWidth = g_ScreenTextureHeight = 0;
    g_Windows[0]->mWidth = g_Windows[0]->mHeight = 0;
    EngineConfigSpec spec;
    spec.width = c.width;
    spec.height = c.height;
    spec.threadedMode = c.threaded;
    spec.title = c.title;
    spec.claimedTitleLength = c.titleLength;
    int r = ParseEngineConfig(WriteEngineConfig(spec));
    // A nonzero code means refusal: the parser returns −1, reports the code and asks for an abort.
    // No values are compared for a refused case.
    if (c.code) {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(ReportedCode(g_ErrorReportText), c.code) << g_ErrorReportText;
      EXPECT_TRUE(AbortRequested());
      continue;
    }
    ASSERT_EQ(r, 0) << g_ErrorReportText;
    EXPECT_EQ(g_Windows[0]->mWidth, c.wantWidth);
    EXPECT_EQ(g_Windows[0]->mHeight, c.wantHeight);
    EXPECT_EQ(g_ScreenTextureWidth, c.textureW);
    EXPECT_EQ(g_ScreenTextureHeight, c.textureH);
    EXPECT_EQ(g_ThreadedFrameMode, c.threaded);
    EXPECT_EQ(g_WindowTitle, c.title);
  }
}

TEST_F(EngineConfigTest, OptionsAndCandidateListsAreTaken) {
  EngineConfigSpec spec;
  // An empty title becomes a single blank.
  spec.title = "";
  // Three entries fill the first three slots, and the slots after them read 0.
  spec.imageOrder = {9, 8, 7};
  spec.soundOrder = {3};
  spec.alwaysSearchPacks = 0x101;
  spec.packsNotFirst = 1;
  spec.showAtStart = 0x100;  // only the low byte counts
  spec.debugMode = 1;
  spec.soundMode = 0;
  spec.resizable = 1;
  // optionA turns into the frame option of window 0, and optionB into the screen saver block.
  spec.optionA = 0;
  spec.optionB = 1;
  g_ScreenTextureWidth = 333;  // a size set before is kept
  ASSERT_EQ(ParseEngineConfig(WriteEngineConfig(spec)), 0);
  EXPECT_EQ(g_WindowTitle, " ");  // an empty title is a single blank
  EXPECT_EQ(g_ImageExtensionOrder[0], 9);
  EXPECT_EQ(g_ImageExtensionOrder[3], 0);
  EXPECT_EQ(g_SoundExtensionOrder[0], 3);
  EXPECT_EQ(g_AlwaysSearchPacks, 1);
  EXPECT_EQ(g_PacksNotFirst, 1);
  EXPECT_EQ(g_Windows[0]->mShowAtStart, 0);
  EXPECT_EQ(g_DebugMode, 1);
  EXPECT_EQ(g_SoundMode, 0);
  EXPECT_EQ(g_WindowResizable, 1);
  EXPECT_EQ(g_WindowFrameOption, 0);  // window 0 without a frame
  EXPECT_EQ(g_BlockScreenSaver, 1);
  EXPECT_EQ(g_ScreenTextureWidth, 333);
  // The height was still zero, so it is computed from the configured height.
  EXPECT_EQ(g_ScreenTextureHeight, 512);
  // Cuts of 0, 7, …, 84 bytes must each fail; the abort flag is cleared before every try.
  for (size_t cut = 0; cut < 90; cut += 7) {
    ResetAbortForTests();
    std::vector<uint8_t> bytes = WriteEngineConfig(spec);
    bytes.resize(cut);
    EXPECT_EQ(ParseEngineConfig(bytes), -1) << cut;
  }
  // g_DebugMode outlives the test, so it is cleared here.
  g_DebugMode = 0;
}

}  // namespace
