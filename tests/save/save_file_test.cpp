// Saving into files: records merged into an existing save, names, data numbers, damaged files that a save must not
// overwrite, and writes that fail part way.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/folders.h"
#include "tests/save/save_fixture.h"
#include "tests/support/plain_user.h"

namespace {

const char kGlobals[] = "global int x = 0\nglobal int y = 0\nglobal str s(2) = \"\"\n";

SaveRecordSpec IntRecord(uint32_t number, uint16_t id, int64_t value) {
  SaveVarSpec v;
  v.ints = {value};
  SaveRecordSpec r;
  r.number = number;
  r.body.id = id;
  r.body.payload = WriteVarPayload(v);
  return r;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

using SaveFileTest = SaveTest;

// 3 and 7 into a file holding 1 to 5: the new 3 takes the old one's place, 7 comes last, the others stay as
// they were, byte for byte.
TEST_F(SaveFileTest, NewRecordsReplaceTheirOwnAndTheRestStay) {
  StartSteps(kGlobals, {"x = 33\ny = 77\nsavegame data=3, var=x\nsavegame file=\"f\", data=7, var=y"});
  const uint32_t xId = VarId("x"), yId = VarId("y");
  std::vector<SaveRecordSpec> old;
  for (uint32_t n = 1; n <= 5; ++n) old.push_back(IntRecord(n, static_cast<uint16_t>(xId), 100 + n));
  const std::vector<uint8_t> before = WriteSaveFile(old);
  WriteSave("f", before);
  ASSERT_EQ(Step(), 0u);

  ParsedSave was, now;
  ASSERT_TRUE(ParseSaveFile(before, was));
  ASSERT_TRUE(ParseSaveFile(SaveFile("f"), now));
  EXPECT_EQ(now.word8, 6u);  // the record count
  EXPECT_EQ(now.slots, 1024u);
  std::vector<uint32_t> order;
  for (const auto& r : now.records) order.push_back(r.number);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4, 5, 7}));
  // The table names each record where it lies, back to back from 4,112.
  const std::vector<uint8_t> after = SaveFile("f");
  uint32_t at = sav::kRecordsStart;
  for (const auto& r : now.records) {
    EXPECT_EQ(now.table[r.number], at) << r.number;
    EXPECT_EQ(r.offset, at);
    at += sav::kRecordHeaderSize + r.body.stored;
  }
  EXPECT_EQ(at, after.size());
  for (uint32_t n : {1u, 2u, 4u, 5u}) {
    const uint32_t o = was.table[n], len = sav::kRecordHeaderSize + was.records[n - 1].body.stored;
    EXPECT_TRUE(std::equal(before.begin() + o, before.begin() + o + len, after.begin() + now.table[n])) << n;
  }
  SaveVarSpec x, y;
  x.ints = {33};
  y.ints = {77};
  EXPECT_EQ(now.records[2].body.id, xId);
  EXPECT_EQ(now.records[2].body.payload, WriteVarPayload(x));
  EXPECT_EQ(now.records[5].body.id, yId);
  EXPECT_EQ(now.records[5].body.payload, WriteVarPayload(y));
}

// Records wait in memory until a save names a target; a save with a target frees them.
TEST_F(SaveFileTest, RecordsWaitForATarget) {
  StartSteps(kGlobals, {"x = 1\nsavegame data=1, var=x", "x = 2\nsavegame file=\"f\", data=2, var=x",
                        "savegame file=\"g\"", "loadgame file=\"f\", data=1\ny = x\nloadgame file=\"f\", data=2"});
  ASSERT_EQ(Step(), 0u);
  EXPECT_FALSE(dir_.Exists("save/f.sd"));
  ASSERT_EQ(Step(), 0u);
  ASSERT_EQ(Step(), 0u);
  ParsedSave g;
  ASSERT_TRUE(ParseSaveFile(SaveFile("g"), g));
  EXPECT_TRUE(g.records.empty());
  ASSERT_EQ(Step(), 0u);
  EXPECT_EQ(Int("y"), 1);
  EXPECT_EQ(Int("x"), 2);
}

TEST_F(SaveFileTest, NamesAndNumbers) {
  const std::string name32(32, 'n');
  struct Case {
    std::string line;
    StepResult result;
  } cases[] = {
      {"savegame file=\"" + name32 + "\", data=1, var=x", {}},
      {"savegame file=\"" + name32 + "n\", data=1, var=x", Fatal(102150)},
      {"savegame file=\"a\\\\b\", data=1, var=x", Fatal(102160)},
      {"savegame file=\"a/b\", data=1, var=x", Fatal(102160)},
      {"loadgame file=\"a/b\", data=1", Fatal(102160)},
      {"loadgame file=\"" + name32 + "n\", data=1", Fatal(102150)},
      // ソ ends in the byte 0x5C: no separator.
      {"savegame file=\"\x83\x5c\", data=1, var=x", {}},
      {"savegame file=\"UPPER.SD\", data=1, var=x", {}},
      {"savegame data=1024, var=x", Fatal(101000)},
      {"savegame data=0, var=x", Fatal(101000)},
      {"savegame mem=500, data=1, var=x", Fatal(101000)},
      {"savegame mem=-1", Fatal(101000)},
      {"loadgame mem=500, data=1", Fatal(101000)},
      {"loadgame file=\"upper\", data=1025", Fatal(101000)},
      {"savegame data=5, var=x\nsavegame data=5, var=y", Fatal(102170)},
      {"loadgame file=\"missing\", data=1", Fatal(102100)},
  };
  std::vector<std::string> steps;
  for (const Case& c : cases) steps.push_back("clearmemsaves\n" + c.line + "\nsavegame mem=1");
  StartSteps(kGlobals, steps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Step(), c.result);
  }
  EXPECT_TRUE(dir_.Exists("save/" + name32 + ".sd"));
  EXPECT_TRUE(dir_.Exists("save/ソ.sd"));
  EXPECT_TRUE(dir_.Exists("save/upper.sd"));
}

// A data number that the save does not hold is reported, and the script goes on; so is an image never written.
TEST_F(SaveFileTest, MissingRecordLetsTheScriptGoOn) {
  StartSteps(kGlobals, {"savegame file=\"f\", data=1, var=x", "loadgame file=\"f\", data=9\nx = 77",
                        "loadgame mem=3, data=1\ny = 78", "savegame mem=4, data=1023, var=x\nx = 0",
                        "loadgame mem=4, data=1023\nloadgame mem=4, data=1024"});
  ASSERT_EQ(Step(), 0u);
  EXPECT_EQ(Step(), Survived(102110));
  EXPECT_EQ(Int("x"), 77);
  EXPECT_EQ(Step(), Survived(102110));
  EXPECT_EQ(Int("y"), 78);
  ASSERT_EQ(Step(), 0u);
  // 1,023 lives in an image; 1,024 never does.
  EXPECT_EQ(Step(), Survived(102110));
  EXPECT_EQ(Int("x"), 77);
}

// An existing file that is not a sound save is never overwritten; the records built stay in memory.
TEST_F(SaveFileTest, DamagedExistingFileIsLeftAlone) {
  const std::vector<SaveRecordSpec> two = {IntRecord(1, 1000, 1), IntRecord(2, 1000, 2)};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t code;
    const char* box;
  };
  SaveFileOptions magic, version, offset, cut;
  magic.magic = "VIVB";
  version.version = 479;
  offset.claimedOffsets[2] = 0x7FFFFFF0;
  std::vector<SaveRecordSpec> wrongNumber = two;
  wrongNumber[1].claimedNumber = 5;
  const std::vector<uint8_t> whole = WriteSaveFile(two);
  cut.truncateAt = whole.size() - 1;
  const Case cases[] = {
      {"magic", WriteSaveFile(two, magic), 108030, nullptr},
      {"version", WriteSaveFile(two, version), 108040, nullptr},
      {"offset past the end", WriteSaveFile(two, offset), 0, "( DNO = 2 ) 不正なDNO番号を検出しました。"},
      {"another number", WriteSaveFile(wrongNumber), 0, "( DNO = 2 ) 不正なDNO番号を検出しました。"},
      {"record cut short", WriteSaveFile(two, cut), 0, "( DNO = 2 ) 不正なDNO番号を検出しました。"},
      {"table cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + 100), 0,
       "( DNO = 0 ) 不正なDNO番号を検出しました。"},
  };
  std::vector<std::string> steps;
  for (size_t k = 0; k < std::size(cases); ++k) steps.push_back("savegame file=\"f\", data=3, var=x");
  steps.push_back("");
  StartSteps(kGlobals, steps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSave("f", c.file);
    ClearBoxes();
    FreeMemorySave(-1);
    EXPECT_EQ(Step(), c.code);
    if (c.box) {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0], c.box);
    }
    EXPECT_EQ(SaveFile("f"), c.file);
    EXPECT_FALSE(g_MemSaveBuffers[3].empty());
  }
}

// A codec that is not there is a failure with its message, and nothing is written.
TEST_F(SaveFileTest, MissingCodecWritesNothing) {
  StartSteps(kGlobals, {"savegame file=\"v\", data=1, var=x", "cg name=\"p\", order=1, file=\"\"",
                        "savegame file=\"c\", data=1, cg=\"p\""});
  const auto ravir = g_Plugins.ravir;
  const auto vuzud = g_Plugins.vuzud;
  g_Plugins.ravir.compress = nullptr;
  Step();
  g_Plugins.ravir = ravir;
  ASSERT_EQ(Step(), 0u);
  g_Plugins.vuzud.compress = nullptr;
  Step();
  g_Plugins.vuzud = vuzud;
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"圧縮エラー.", "圧縮エラー."}));
  EXPECT_FALSE(dir_.Exists("save/v.sd"));
  EXPECT_FALSE(dir_.Exists("save/c.sd"));
}

// A write that fails at any step leaves the old save byte for byte and no temporary file. The report names the
// system's error number with the compiled list's text for it (0..36), else the system's own.
TEST_F(SaveFileTest, FailedWriteKeepsTheOldSave) {
  struct Case {
    int step, error;
    const char* text;
  } cases[] = {
      {1, EACCES, "error 13: Permission denied"}, {2, ENOSPC, "error 28: No space left on device"},
      {3, EIO, "error 5: Input/output error"},    {4, EIO, "error 5: Input/output error"},
      {5, EXDEV, "error 18: Improper link"},      {3, EOPNOTSUPP, "error 95: Operation not supported"},
  };
  std::vector<std::string> steps(std::size(cases) + 1, "savegame file=\"f\", data=2, var=x");
  StartSteps(kGlobals, steps);
  const std::vector<uint8_t> old = WriteSaveFile({IntRecord(1, static_cast<uint16_t>(VarId("x")), 5)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteSave("f", old);
    FreeMemorySave(-1);
    plat::FailAtomicWriteStepForTests(c.step, c.error);
    EXPECT_EQ(Step(), Survived(102140));
    EXPECT_NE(g_ErrorReportText.find(c.text), std::string::npos) << g_ErrorReportText;
    EXPECT_EQ(SaveFile("f"), old);
    EXPECT_EQ(FolderEntries(dir_.path() + "save"), std::vector<std::string>{"f.sd"});
  }
  // And the same write goes through when nothing fails.
  FreeMemorySave(-1);
  ASSERT_EQ(Step(), 0u);
  ParsedSave now;
  ASSERT_TRUE(ParseSaveFile(SaveFile("f"), now));
  EXPECT_EQ(now.records.size(), 2u);
}

// A save the system refuses is reported with the save folder's path, and the game goes on: the next line runs, and
// the same save tried again works once the folder can be written. Every refusal is told in a message box with OK,
// never in the error dialog, whose one button says quit.
TEST_F(SaveFileTest, ReadOnlyOrMissingFolder) {
  const char* save = "savegame file=\"f\", data=2, var=x\ny += 1";
  StartSteps(kGlobals, {save, save, save, save, "loadgame file=\"f\", data=1"});
  const std::vector<uint8_t> old = WriteSaveFile({IntRecord(1, static_cast<uint16_t>(VarId("x")), 5)});
  WriteSave("f", old);
  const std::string folder = dir_.path() + "save";
  chmod(folder.c_str(), 0555);
  ClearBoxes();
  {
    const ObeyFilePermissions likeEveryone;  // root too is refused
    EXPECT_EQ(Step(), Survived(102140));
  }
  chmod(folder.c_str(), 0755);
  EXPECT_NE(g_ErrorReportText.find("Save folder: " + folder), std::string::npos) << g_ErrorReportText;
  EXPECT_EQ(Boxes(), std::vector<std::string>{g_ErrorReportText});
  EXPECT_EQ(ErrorDialogs(), 0u);
  EXPECT_EQ(Int("y"), 1);
  EXPECT_EQ(SaveFile("f"), old);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"f.sd"});
  // Tried again: the records of the refused save were dropped, so the same data number builds afresh.
  ASSERT_EQ(Step(), 0u);
  ParsedSave now;
  ASSERT_TRUE(ParseSaveFile(SaveFile("f"), now));
  EXPECT_EQ(now.records.size(), 2u);
  // A save folder that cannot be made (a file stands in its way), with the error dialog already used this run.
  dir_.Write("blocked", std::string("file"));
  g_SaveFolder = "blocked\\save\\";
  ClearBoxes();
  ForgetReport();
  g_ErrorDialogShown = 1;
  Frame();
  ++steps_;  // the frame ran the third step whole
  EXPECT_EQ(LastCode(), 102140u);
  EXPECT_FALSE(Aborted());
  EXPECT_NE(g_ErrorReportText.find("error 20"), std::string::npos) << g_ErrorReportText;
  EXPECT_NE(g_ErrorReportText.find("Save folder: " + dir_.path() + "blocked/save"), std::string::npos)
      << g_ErrorReportText;
  EXPECT_EQ(Boxes(), std::vector<std::string>{g_ErrorReportText});
  EXPECT_EQ(Int("y"), 3);
  // No save folder at all (no home folder of the player's own): the report says why and names no folder, nothing is
  // written or read anywhere else, and the game goes on.
  FreeMemorySave(-1);
  g_SaveFolder.clear();
  dir_.Write("f.sd", old);
  const std::string openHome = dir_.path() + "open";
  ASSERT_EQ(mkdir(openHome.c_str(), 0700), 0);
  ASSERT_EQ(chmod(openHome.c_str(), 01777), 0);
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  setenv("HOME", openHome.c_str(), 1);
  ClearBoxes();
  EXPECT_EQ(Step(), Survived(102140));
  if (home)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_NE(
      g_ErrorReportText.find("there is no save folder: the home folder \"" + openHome + "\" is open to every user"),
      std::string::npos)
      << g_ErrorReportText;
  EXPECT_NE(g_ErrorReportText.find("Save folder: (none)"), std::string::npos) << g_ErrorReportText;
  EXPECT_EQ(Boxes(), std::vector<std::string>{g_ErrorReportText});
  EXPECT_EQ(ErrorDialogs(), 0u);
  EXPECT_EQ(Int("y"), 4);
  EXPECT_EQ(dir_.Read("f.sd"), old);
  EXPECT_NE(Step(), 0u);  // the load finds nothing either
  g_ErrorDialogShown = 0;
}

// One command saving into a file and an in-memory image writes every record into both.
TEST_F(SaveFileTest, AFileAndAnImageInOneCommand) {
  StartSteps(kGlobals, {"x = 41\nsavegame file=\"both\", mem=2, data=1, var=x",
                        "x = 0\nloadgame file=\"both\", data=1\ny = x\nx = 0\nloadgame mem=2, data=1"});
  ASSERT_EQ(Step(), 0u);
  EXPECT_TRUE(g_MemSaveBuffers[1].empty());
  ASSERT_EQ(Step(), 0u);
  EXPECT_EQ(Int("y"), 41);
  EXPECT_EQ(Int("x"), 41);
}

// An in-memory image keeps its size where a file keeps its record count: at least 51,200, else the image's own.
TEST_F(SaveFileTest, ImageHeaderWordIsItsSizeAtLeast51200) {
  StartSteps(kGlobals, {"cg name=\"p\", order=1, file=\"\"", "savegame mem=3, data=1, var=x",
                        "savegame mem=4, data=1, cg=\"p\""});
  ASSERT_EQ(Step(), 0u);
  // A picture of noise compresses to more than 51,200 bytes.
  LayerRecord* p = Paint("W0/p", 128, 128);
  uint32_t seed = 12345;
  for (size_t i = 0; i < size_t{128} * 128 * 4; ++i)
    p->mPixels[i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  ASSERT_EQ(Step(), 0u);
  ASSERT_EQ(Step(), 0u);
  for (int m : {3, 4}) {
    SCOPED_TRACE(m);
    const std::vector<uint8_t> image(g_MemImageBuffers[m].data(),
                                     g_MemImageBuffers[m].data() + g_MemImageBuffers[m].size());
    ParsedSave parsed;
    ASSERT_TRUE(ParseSaveFile(image, parsed));
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.word8, m == 3 ? 51200u : image.size());
    if (m == 4) {
      EXPECT_GT(image.size(), 51200u);
    }
  }
}

// A save the player linked into another folder (a synced one) is saved through the link: the link stays, its
// target gets the old records and the new one, and no temporary file is left on either side. A link whose target
// is not there yet makes the target; a link to a link is followed to the end; the target keeps its permissions.
TEST_F(SaveFileTest, LinkedSaveIsWrittenThroughTheLink) {
  StartSteps(kGlobals, {"x = 9\nsavegame file=\"f\", data=2, var=x", "x = 9\nsavegame file=\"f\", data=2, var=x",
                        "x = 9\nsavegame file=\"f\", data=2, var=x", "x = 9\nsavegame file=\"f\", data=2, var=x"});
  const std::vector<uint8_t> old = WriteSaveFile({IntRecord(1, static_cast<uint16_t>(VarId("x")), 5)});
  const std::string save = dir_.path() + "save/", synced = dir_.path() + "synced/";
  struct Case {
    const char* name;
    std::string link;    // what save/f.sd points at
    std::string target;  // the file that must get the save, relative to the game folder
    bool targetExists;
    const char* extraLink;  // a further link in the chain: synced/hop.sd -> this
  } cases[] = {
      {"relative", "../synced/f.sd", "synced/f.sd", true, nullptr},
      {"absolute", synced + "g.sd", "synced/g.sd", true, nullptr},
      {"target not there yet", "../synced/new.sd", "synced/new.sd", false, nullptr},
      {"link to a link", "../synced/hop.sd", "synced/end.sd", true, "end.sd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(save);
    std::filesystem::remove_all(synced);
    std::filesystem::create_directories(save);
    std::filesystem::create_directories(synced);
    if (c.targetExists) {
      dir_.Write(c.target, old);
      ASSERT_EQ(chmod((dir_.path() + c.target).c_str(), 0600), 0);
    }
    if (c.extraLink) {
      ASSERT_EQ(symlink(c.extraLink, (synced + "hop.sd").c_str()), 0);
    }
    ASSERT_EQ(symlink(c.link.c_str(), (save + "f.sd").c_str()), 0);
    FreeMemorySave(-1);
    ASSERT_EQ(Step(), 0u);

    struct stat st;
    ASSERT_EQ(lstat((save + "f.sd").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a plain file";
    ParsedSave now;
    ASSERT_TRUE(ParseSaveFile(dir_.Read(c.target), now));
    std::vector<uint32_t> numbers;
    for (const auto& r : now.records) numbers.push_back(r.number);
    const std::vector<uint32_t> kept{1, 2}, fresh{2};
    EXPECT_EQ(numbers, c.targetExists ? kept : fresh);
    ASSERT_EQ(stat((dir_.path() + c.target).c_str(), &st), 0);
    if (c.targetExists) {
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(FolderEntries(save), std::vector<std::string>{"f.sd"});
    std::vector<std::string> inSynced = FolderEntries(synced), expected{c.target.substr(7)};
    if (c.extraLink) expected.push_back("hop.sd");
    std::sort(inSynced.begin(), inSynced.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(inSynced, expected);
  }
}

// An empty save file holds nothing to keep, so a save goes into it; a save the player made read-only is kept from
// being overwritten (for the superuser too), as writing into it would be refused.
TEST_F(SaveFileTest, EmptyOrReadOnlyExistingFile) {
  StartSteps(kGlobals, {"savegame file=\"f\", data=2, var=x", "savegame file=\"f\", data=2, var=x"});
  const std::vector<uint8_t> old = WriteSaveFile({IntRecord(1, static_cast<uint16_t>(VarId("x")), 5)});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    mode_t mode;
    StepResult result;
    std::vector<uint32_t> numbers;  // what the file holds afterwards
  } cases[] = {
      {"empty", {}, 0644, {}, {2}},
      {"read-only", old, 0444, Survived(102140), {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSave("f", c.file);
    const std::string path = dir_.path() + "save/f.sd";
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    FreeMemorySave(-1);
    EXPECT_EQ(Step(), c.result);
    if (c.result.code) {
      EXPECT_NE(g_ErrorReportText.find("error 13"), std::string::npos) << g_ErrorReportText;
    }
    chmod(path.c_str(), 0644);
    ParsedSave now;
    if (!ParseSaveFile(SaveFile("f"), now)) {
      ADD_FAILURE() << "no whole save afterwards";
      continue;
    }
    std::vector<uint32_t> numbers;
    for (const auto& r : now.records) numbers.push_back(r.number);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(FolderEntries(dir_.path() + "save"), std::vector<std::string>{"f.sd"});
  }
}

// A game killed while it saves leaves its temporary file behind, as large as the save: the next save of the same
// file removes those of dead writers, and only those (a live writer holds a lock on its own).
TEST_F(SaveFileTest, TemporariesOfKilledSavesAreRemoved) {
  StartSteps(kGlobals, {"savegame file=\"f\", data=2, var=x"});
  const std::vector<uint8_t> junk(5000, 0xEE);
  for (const char* name : {"f.sd.tmpAbC123", "f.sd.tmpzzzzzz", "f.sd.tmpLive00", "g.sd.tmpAbC123", "f.sd.tmpnote"})
    dir_.Write(std::string("save/") + name, junk);
  const std::string live = dir_.path() + "save/f.sd.tmpLive00";
  const int liveFd = open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(liveFd, 0);
  ASSERT_EQ(flock(liveFd, LOCK_EX), 0);
  ASSERT_EQ(Step(), 0u);
  close(liveFd);
  std::vector<std::string> left = FolderEntries(dir_.path() + "save");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"f.sd", "f.sd.tmpLive00", "f.sd.tmpnote", "g.sd.tmpAbC123"}));
}

// The record keeps a variable id in 16 bits: a larger one is refused, never saved as another variable.
TEST_F(SaveFileTest, VariableIdBeyondTheRecordField) {
  StartSteps(kGlobals, {});
  ASSERT_EQ(AllocVariableTable(70001), 0);
  ASSERT_EQ(MakeIntArray(70000, 1), 0);
  ForgetReport();
  SaveBuffer body;
  EXPECT_EQ(BuildVariableRecord(70000, body), -1);
  EXPECT_EQ(LastCode(), 101210u);
}

}  // namespace
