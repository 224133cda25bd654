// Lookup by extension candidates, the type codes and the name normalisation.
#include "files/file_lookup.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/files/files_fixture.h"

namespace {

using FileLookupTest = FilesTest;

TEST(FileTypes, CodesByExtension) {
  struct Case {
    const char* name;
    uint8_t code;
  };
  const Case cases[] = {
      {"a.bmp", 1},  {"a.png", 2},  {"a.jpg", 3},  {"a.gif", 4},     {"a.qdg", 5},   {"a.webp", 6}, {"a.jxl", 7},
      {"a.qoi", 8},  {"a.avif", 9}, {"a.wav", 10}, {"a.ogg", 11},    {"a.opus", 12}, {"A.PNG", 2},  {"x.OpUs", 12},
      {"a.jpeg", 0}, {"png", 0},    {".png", 2},   {"a.png.txt", 0}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFileTypeByExtension(c.name), c.code) << c.name;
  EXPECT_EQ(HasSuffix("ab", "abc"), 0);
  EXPECT_EQ(HasSuffix("xABC", "abc"), 1);
}

TEST(FileNames, NormalisedLikeObjectPaths) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"CG/Bg/Sky.PNG", "cg\\bg\\sky.png"},
      {"cg/./a/../b.png", "cg\\b.png"},
      {"../x.png", "x.png"},
      {"../../x", "x"},
      {"/abs/name", "abs\\name"},  // a leading '/' does not make a path absolute
      {":/m0/x", "m0\\x"},
      {"dir/", "dir"},
      {"my file name.png", "my file name.png"},  // spaces are fine in file names
      {"a/..", "a\\.."},                         // a lone '..' at the end stays
      {"\x83\x5C/B.png", "\x83\x5C\\b.png"},     // a double-byte character whose second byte is '\' stays whole
      {"NOEXT", "noext"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(NormaliseFileName(c.in, out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out;
  EXPECT_FALSE(NormaliseFileName("a/" + std::string(300, 'b'), out));
}

TEST_F(FileLookupTest, CandidatesAreTriedInListOrder) {
  uint8_t list[16] = {2, 1, 0};
  std::memcpy(g_ImageExtensionOrder, list, sizeof list);
  dir_.Write("cg/both.png", "png");
  dir_.Write("cg/both.bmp", "bmp");
  dir_.Write("cg/onlybmp.bmp", "bmp");
  dir_.Write("cg/onlyjpg.jpg", "jpg");
  ASSERT_EQ(LoadPackIndex(), 0);
  struct Case {
    const char* name;
    int result;
    const char* found;
  };
  const Case cases[] = {
      {"cg/both", 0, "cg\\both.png"},
      {"cg/onlybmp", 0, "cg\\onlybmp.bmp"},
      {"cg/onlyjpg", 1, ""},  // .jpg is not in the list
  };
  for (const Case& c : cases) {
    LoadedFile f;
    std::string found, name = c.name;
    EXPECT_EQ(ResolveFileExtension(f, found, name, kLookupImage), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(found, c.found);
      EXPECT_EQ(f.source, kSourceDisk);
      EXPECT_EQ(f.type, GetFileTypeByExtension(c.found));
    }
  }
}

TEST_F(FileLookupTest, NamesAreLookedUpInLowerCaseWithBackslashes) {
  dir_.Write("CG/Face/Smile.png", "smile");
  WritePack("data.qpf", {Entry("se/Voice.OGG", "voice")});
  ASSERT_EQ(LoadPackIndex(), 0);
  LoadedFile f;
  std::string found, name = "CG\\Face\\SMILE";
  ASSERT_EQ(ResolveFileExtension(f, found, name, kLookupImage), 0);
  EXPECT_EQ(found, "cg\\face\\smile.png");
  EXPECT_EQ(name, "CG/Face/SMILE");  // the caller's name now holds '/'
  // An upper-case extension counts as the kind's extension; the pack entry brings its own type.
  name = "SE/voice.OGG";
  ASSERT_EQ(ResolveFileExtension(f, found, name, kLookupSound), 0);
  EXPECT_EQ(found, "se\\voice.ogg");
  EXPECT_EQ(f.source, kSourcePack);
  EXPECT_EQ(f.type, 11);
  LoadedFile read;
  ASSERT_EQ(LoadFile(read, found, 1, 1), 0);
  EXPECT_EQ(Text(read), "voice");
}

TEST_F(FileLookupTest, AnotherKindsExtensionGetsCandidatesAppended) {
  dir_.Write("se/x.ogg.png", "odd");
  dir_.Write("se/x.ogg", "sound");
  ASSERT_EQ(LoadPackIndex(), 0);
  LoadedFile f;
  std::string found, name = "se/x.ogg";
  ASSERT_EQ(ResolveFileExtension(f, found, name, kLookupImage), 0);
  EXPECT_EQ(found, "se\\x.ogg.png");
  name = "se/x";
  ASSERT_EQ(ResolveFileExtension(f, found, name, kLookupSound), 0);
  EXPECT_EQ(found, "se\\x.ogg");
  // Kind 9 takes the name as it is; any other kind is a failure.
  name = "se/x.ogg";
  EXPECT_EQ(ResolveFileExtension(f, found, name, kLookupAsIs), 0);
  EXPECT_EQ(f.type, 11);
  name = "se/nothing";
  EXPECT_EQ(ResolveFileExtension(f, found, name, kLookupAsIs), 1);
  EXPECT_EQ(ResolveFileExtension(f, found, name, 5), -1);
  // A name that cannot fit the found-name buffer with its extension is an error.
  name = std::string(258, 'n');
  EXPECT_EQ(ResolveFileExtension(f, found, name, kLookupImage), -1);
}

TEST_F(FileLookupTest, FoldersAreNotFiles) {
  dir_.Write("cg/dir.png/inner", "x");
  ASSERT_EQ(LoadPackIndex(), 0);
  EXPECT_EQ(IsDirectoryPath("cg\\DIR.png"), 1);
  EXPECT_EQ(IsDirectoryPath("cg\\dir.png\\inner"), 0);
  LoadedFile f;
  std::string found, name = "cg/dir";
  EXPECT_EQ(ResolveFileExtension(f, found, name, kLookupImage), 1);
}

}  // namespace
