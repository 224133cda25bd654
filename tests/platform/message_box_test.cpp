// Drawn message boxes without a display: the buttons and answers of each kind of box, the child's arguments and
// answer, starting a child that fails, and the layout and ink of the drawn picture.
#include "platform/message_box.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/message_box_draw.h"
#include "platform/text_convert.h"
#include "tests/support/temp_dir.h"

namespace {

using plat::MessageBoxAction;
using plat::MessageBoxContent;

// Gathers the box's button ids in order, so a test compares the whole button row, its count
// included, with one vector.
std::vector<int> Ids(const MessageBoxContent& s) {
  std::vector<int> ids;
  for (const auto& b : s.buttons) ids.push_back(b.id);
  return ids;
}

// A default past the last button falls back to the first: the "third default" cases with one or
// two buttons expect index 0. A box without a Cancel button answers Escape and the close box with
// its last button, as Yes/No answers No.
TEST(MessageBoxAnswers, EachKindOfBoxAnswersClicksEnterEscapeAndClose) {
  // Only when the third and fourth fields are both true does the error dialog carry the edit
  // button; with the fourth false, or both left out, it has only the exit button.
  plat::ErrorDialogRequest withEdit{"e", "t", true, true}, editDisabled{"e", "t", true, false}, noEdit{"e", "t"};
  struct Case {
    const char* name;
    MessageBoxContent box;
    std::vector<int> ids;
    std::vector<std::string> labels;
    int defaultIndex;
    int escape;  // Escape and the close box
  } cases[] = {
      {"ok", plat::MessageBoxContentFor({"", "t", plat::MB_OK}), {plat::IDOK}, {"OK"}, 0, plat::IDOK},
      {"ok, third default",
       plat::MessageBoxContentFor({"", "t", plat::MB_OK | plat::MB_DEFBUTTON3}),
       {plat::IDOK},
       {"OK"},
       0,
       plat::IDOK},
      {"ok/cancel",
       plat::MessageBoxContentFor({"", "t", plat::MB_OKCANCEL}),
       {plat::IDOK, plat::IDCANCEL},
       {"OK", "Cancel"},
       0,
       plat::IDCANCEL},
      {"ok/cancel, second default",
       plat::MessageBoxContentFor({"", "t", plat::MB_OKCANCEL | plat::MB_DEFBUTTON2}),
       {plat::IDOK, plat::IDCANCEL},
       {"OK", "Cancel"},
       1,
       plat::IDCANCEL},
      {"yes/no",
       plat::MessageBoxContentFor({"", "t", plat::MB_YESNO}),
       {plat::IDYES, plat::IDNO},
       {"Yes", "No"},
       0,
       plat::IDNO},
      {"yes/no, second default",
       plat::MessageBoxContentFor({"", "t", plat::MB_YESNO | plat::MB_DEFBUTTON2}),
       {plat::IDYES, plat::IDNO},
       {"Yes", "No"},
       1,
       plat::IDNO},
      {"yes/no, third default",
       plat::MessageBoxContentFor({"", "t", plat::MB_YESNO | plat::MB_DEFBUTTON3}),
       {plat::IDYES, plat::IDNO},
       {"Yes", "No"},
       0,
       plat::IDNO},
      {"yes/no/cancel, third default",
       plat::MessageBoxContentFor({"", "t", plat::MB_YESNOCANCEL | plat::MB_DEFBUTTON3}),
       {plat::IDYES, plat::IDNO, plat::IDCANCEL},
       {"Yes", "No", "Cancel"},
       2,
       plat::IDCANCEL},
      {"error dialog with edit",
       plat::ErrorDialogContentFor(withEdit),
       {plat::kErrorDialogEdit, plat::kErrorDialogExit},
       {"編集(E)", "終了(X)"},
       0,
       plat::kErrorDialogExit},
      {"error dialog, edit disabled",
       plat::ErrorDialogContentFor(editDisabled),
       {plat::kErrorDialogExit},
       {"終了(X)"},
       0,
       plat::kErrorDialogExit},
      {"error dialog without edit",
       plat::ErrorDialogContentFor(noEdit),
       {plat::kErrorDialogExit},
       {"終了(X)"},
       0,
       plat::kErrorDialogExit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MessageBoxContent& s = c.box;
    EXPECT_EQ(Ids(s), c.ids);
    // Labels are compared only up to the shorter count, so a wrong number of buttons is reported
    // by the id comparison above instead of indexing past either vector.
    for (size_t i = 0; i < s.buttons.size() && i < c.labels.size(); ++i) EXPECT_EQ(s.buttons[i].label, c.labels[i]);
    EXPECT_EQ(s.defaultIndex, c.defaultIndex);
    // Enter presses the focused button, which starts as the default one.
    EXPECT_EQ(MessageBoxAnswer(s, {MessageBoxAction::kEnter, s.defaultIndex}), c.ids[c.defaultIndex]);
    // Escape and the close box always give the same answer, the case's escape id.
    EXPECT_EQ(MessageBoxAnswer(s, {MessageBoxAction::kEscape}), c.escape);
    EXPECT_EQ(MessageBoxAnswer(s, {MessageBoxAction::kClose}), c.escape);
    for (size_t i = 0; i < c.ids.size(); ++i)
      EXPECT_EQ(MessageBoxAnswer(s, {MessageBoxAction::kClick, static_cast<int>(i)}), c.ids[i]);
    // A click index one past the last button, or negative, hits no button and answers -1.
    EXPECT_EQ(MessageBoxAnswer(s, {MessageBoxAction::kClick, static_cast<int>(c.ids.size())}), -1);
    EXPECT_EQ(MessageBoxAnswer(s, {MessageBoxAction::kClick, -1}), -1);
  }
}

// Access keys match either case: 'y' and 'N' find Yes and No, and 'q', which no button has,
// answers -1.
TEST(MessageBoxAnswers, AccessKeysIconsAndCaption) {
  const MessageBoxContent yesNo = plat::MessageBoxContentFor({"", "t", plat::MB_YESNOCANCEL});
  EXPECT_EQ(MessageBoxAnswer(yesNo, {MessageBoxAction::kAccessKey, 0, 'y'}), plat::IDYES);
  EXPECT_EQ(MessageBoxAnswer(yesNo, {MessageBoxAction::kAccessKey, 0, 'N'}), plat::IDNO);
  EXPECT_EQ(MessageBoxAnswer(yesNo, {MessageBoxAction::kAccessKey, 0, 'q'}), -1);
  const MessageBoxContent edit = plat::ErrorDialogContentFor({"e", "t", true, true});
  EXPECT_EQ(MessageBoxAnswer(edit, {MessageBoxAction::kAccessKey, 0, 'e'}), plat::kErrorDialogEdit);
  EXPECT_EQ(MessageBoxAnswer(edit, {MessageBoxAction::kAccessKey, 0, 'x'}), plat::kErrorDialogExit);
  EXPECT_EQ(edit.icon, plat::MessageBoxIcon::kError);

  struct {
    uint32_t flags;
    plat::MessageBoxIcon icon;
  } icons[] = {{0, plat::MessageBoxIcon::kNone},
               {plat::MB_ICONERROR, plat::MessageBoxIcon::kError},
               {plat::MB_ICONQUESTION, plat::MessageBoxIcon::kQuestion},
               {plat::MB_ICONWARNING, plat::MessageBoxIcon::kWarning},
               {plat::MB_ICONINFORMATION, plat::MessageBoxIcon::kInformation}};
  // Flags with no icon bit give no icon; each icon flag maps to its own kind.
  for (const auto& c : icons) EXPECT_EQ(plat::MessageBoxContentFor({"", "t", c.flags}).icon, c.icon) << c.flags;
  // An empty caption is replaced by "qvrun"; a given one is kept unchanged.
  EXPECT_EQ(plat::MessageBoxContentFor({"", "t", 0}).caption, "qvrun");
  EXPECT_EQ(plat::MessageBoxContentFor({"題名", "t", 0}).caption, "題名");
}

TEST(MessageBoxArguments, RoundTripAndMalformedArgumentsAreRefused) {
  // The caption and text hold quotes, a CRLF, a command substitution and backticks; the round trip
  // below expects every one back unchanged.
  MessageBoxContent s =
      plat::MessageBoxContentFor({"題名 \"x\"", "一行目\r\n$(rm -rf /) `x` 'y'\n",
                                  plat::MB_YESNOCANCEL | plat::MB_DEFBUTTON2 | plat::MB_ICONQUESTION});
  const std::vector<std::string> args = plat::MessageBoxArguments(s);
  MessageBoxContent back;
  ASSERT_TRUE(plat::ParseMessageBoxArguments(args, back));
  EXPECT_EQ(back.caption, s.caption);
  EXPECT_EQ(back.text, s.text);
  EXPECT_EQ(back.icon, s.icon);
  // MB_DEFBUTTON2 becomes index 1, and a Yes/No/Cancel box keeps IDCANCEL as its escape answer.
  EXPECT_EQ(back.defaultIndex, 1);
  EXPECT_EQ(back.escapeId, plat::IDCANCEL);
  EXPECT_EQ(Ids(back), Ids(s));
  EXPECT_EQ(back.buttons[0].label, "Yes");
  EXPECT_EQ(back.buttons[0].accessKey, 'Y');
  // Cancel has no access key, which travels as 0.
  EXPECT_EQ(back.buttons[2].accessKey, 0);

  // A text too long for an argument is cut, at a character's edge.
  std::string longText;
  while (longText.size() < plat::kMaxMessageBoxText + 10) longText += "あ";
  // Each "あ" is three bytes in UTF-8, so a cut that falls between characters leaves a length
  // divisible by three; the second argument is the text.
  s.text = longText;
  const std::vector<std::string> cut = plat::MessageBoxArguments(s);
  EXPECT_LE(cut[1].size(), plat::kMaxMessageBoxText);
  EXPECT_EQ(cut[1].size() % 3, 0u);

  // The arguments, as the well-formed prefix of these cases shows, are caption, text, icon number,
  // default index and escape id, then three per button: id, label and an access key that is empty
  // or one character. Each case breaks one rule: a missing or partial button, a field that is not
  // a whole number or is out of range, an escape id too large for an int, a two-letter key, or
  // five buttons.
  struct {
    const char* name;
    std::vector<std::string> args;
  } bad[] = {
      {"empty", {}},
      {"no buttons", {"c", "t", "0", "0", "1"}},
      {"half a button", {"c", "t", "0", "0", "1", "1", "OK"}},
      {"icon not a number", {"c", "t", "x", "0", "1", "1", "OK", ""}},
      {"icon out of range", {"c", "t", "5", "0", "1", "1", "OK", ""}},
      {"default past the buttons", {"c", "t", "0", "1", "1", "1", "OK", ""}},
      {"negative default", {"c", "t", "0", "-1", "1", "1", "OK", ""}},
      {"id with trailing text", {"c", "t", "0", "0", "1", "1x", "OK", ""}},
      {"escape too large", {"c", "t", "0", "0", "99999999999", "1", "OK", ""}},
      {"access key of two letters", {"c", "t", "0", "0", "1", "1", "OK", "OK"}},
      {"five buttons", {"c", "t", "0", "0", "1", "1", "a", "", "2", "b", "", "3", "c", "", "4", "d", "", "5", "e", ""}},
  };
  for (const auto& b : bad) {
    MessageBoxContent out;
    EXPECT_FALSE(plat::ParseMessageBoxArguments(b.args, out)) << b.name;
  }
}

// An answer counts only as a complete line ending in a newline, with a number that is the id of
// one of the box's buttons; earlier lines such as toolkit warnings are passed over.
TEST(MessageBoxArguments, OnlyAWholeLineWithAKnownIdIsAnAnswer) {
  const MessageBoxContent s = plat::MessageBoxContentFor({"", "t", plat::MB_YESNO});
  struct {
    std::string output;
    bool valid;
    int id;
  } cases[] = {
      {plat::MessageBoxAnswerLine(plat::IDYES), true, plat::IDYES},
      {"Gtk-WARNING: noise\n" + plat::MessageBoxAnswerLine(plat::IDNO), true, plat::IDNO},
      {"answer 6", false, 0},    // cut short
      {"answer 1\n", false, 0},  // IDOK is no answer of a Yes/No box
      {"answer 6x\n", false, 0},
      {"answer -\n", false, 0},
      {"", false, 0},
      {"garbage\n", false, 0},
  };
  for (const auto& c : cases) {
    // The id is checked only for valid output; for invalid output nothing is required of it.
    int id = 0;
    EXPECT_EQ(plat::ParseMessageBoxAnswer(c.output, s, id), c.valid) << c.output;
    if (c.valid) {
      EXPECT_EQ(id, c.id) << c.output;
    }
  }
}

TEST(MessageBoxProcess, AChildThatFailsGivesNoAnswerAndDoesNotHang) {
  const MessageBoxContent s = plat::MessageBoxContentFor({"c", "t", plat::MB_YESNO});
  // The real program without a display, or with one that is named but gone: it cannot open a window a player sees
  // and says nothing. (SDL would open a gone display's window with its offscreen driver, and the box would wait for
  // ever.)
  unsetenv("WAYLAND_DISPLAY");
  // Both variables are cleared so that the DISPLAY loop below alone decides which display the
  // child may use.
  unsetenv("SDL_VIDEODRIVER");
  // Null leaves DISPLAY unset; the other names a display the test expects to be absent.
  const char* displays[] = {nullptr, ":8763"};
  // A path that does not exist, programs that exit at once with success or failure, one that
  // prints its arguments and no answer line, and the real program: each must give no answer.
  const char* programs[] = {"/nonexistent/qvrun", "true", "/bin/false", "/bin/echo", QV_TEST_BINARY_DIR "/qvrun"};
  for (const char* display : displays) {
    if (display)
      setenv("DISPLAY", display, 1);
    else
      unsetenv("DISPLAY");
    for (const char* p : programs) {
      const std::string where = std::string(p) + " with DISPLAY=" + (display ? display : "(unset)");
      plat::SetMessageBoxProgramForTests(p);
      const auto start = std::chrono::steady_clock::now();
      // A sentinel no box answers with; it must survive, proving a failed run never writes the
      // answer.
      int answer = -5;
      EXPECT_FALSE(plat::RunMessageBoxProcess(s, answer)) << where;
      EXPECT_EQ(answer, -5) << where;
      // Thirty seconds bounds each run, so a child that waits for ever fails the test rather than
      // stalling it.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << where;
    }
  }
  // Restores the environment and the program override so that later tests start the default
  // program.
  unsetenv("DISPLAY");
  plat::SetMessageBoxProgramForTests("");
}

// A box ended by a signal that asks programs to end (Ctrl+C, a logout) was closed on purpose: it answers as its close
// box, and no fallback box asks again. One that crashed gives no answer.
TEST(MessageBoxProcess, ABoxEndedBySignalAnswersAsItsCloseBox) {
  const MessageBoxContent s = plat::MessageBoxContentFor({"c", "t", plat::MB_YESNO});
  TempDir dir;
  const struct {
    const char* signal;
    bool answered;
  } cases[] = {{"TERM", true}, {"HUP", true}, {"SEGV", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    const std::string program = dir.path() + "box-" + c.signal;
    // The script sends the given signal to its own shell ($$), so the child ends by that signal
    // without answering.
    dir.Write("box-" + std::string(c.signal), "#!/bin/sh\nkill -" + std::string(c.signal) + " $$\n");
    // The script must be executable to be started as the box program.
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    plat::SetMessageBoxProgramForTests(program);
    int answer = -5;
    EXPECT_EQ(plat::RunMessageBoxProcess(s, answer), c.answered);
    // TERM and HUP give IDNO, the Yes/No box's escape and close answer; SEGV gives no answer and
    // leaves the sentinel.
    EXPECT_EQ(answer, c.answered ? plat::IDNO : -5);
  }
  plat::SetMessageBoxProgramForTests("");
}

// Drawing needs a face with Japanese characters (the platform's font packages include one).
class MessageBoxDrawing : public ::testing::Test {
 protected:
  // A face whose scriptFlag is 0 counts here as one with Japanese characters; without one the
  // drawing tests are skipped rather than failed.
  void SetUp() override {
    bool japanese = false;
    for (const plat::FontFaceEntry& e : plat::Fonts().ListFaces()) japanese = japanese || e.scriptFlag == 0;
    if (!japanese) GTEST_SKIP() << "no Japanese face installed";
  }
};

// Pixels clearly darker than the paper inside the rectangle.
int Ink(const plat::MessageBoxPicture& pic, const plat::ScreenRect& r) {
  // The picture is BGRA, four bytes a pixel, rows of pic.width pixels; a pixel counts as ink when
  // all three colour bytes are below 0x80.
  int n = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) {
      const uint8_t* p = &pic.bgra[(static_cast<size_t>(y) * pic.width + x) * 4];
      n += p[0] < 0x80 && p[1] < 0x80 && p[2] < 0x80;
    }
  return n;
}

// Packs a pixel into 0xRRGGBB, dropping alpha: bytes 3D C8 FF in BGR order give 0xFFC83D.
uint32_t Rgb(const plat::MessageBoxPicture& pic, int x, int y) {
  const uint8_t* p = &pic.bgra[(static_cast<size_t>(y) * pic.width + x) * 4];
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

TEST_F(MessageBoxDrawing, JapaneseTextDrawsInkOnEveryLine) {
  const MessageBoxContent s = plat::MessageBoxContentFor(
      {"サウンド初期化エラー",
       "[サウンド初期化エラー] サウンド機能が無効になっています。\nサウンド初期化エラー\r\nソフトウェアが起動中です。",
       plat::MB_OK | plat::MB_ICONWARNING});
  const plat::MessageBoxPicture pic = plat::DrawMessageBox(s, 1920, 1080, {});
  // The "\n" and the "\r\n" each end a line, giving three lines, none of them wrapped at this
  // width.
  ASSERT_EQ(pic.texts.size(), 3u);
  EXPECT_EQ(pic.texts[1], "サウンド初期化エラー");
  ASSERT_EQ(pic.lines.size(), 3u);
  for (size_t i = 0; i < pic.lines.size(); ++i) {
    const plat::ScreenRect& l = pic.lines[i];
    EXPECT_GE(l.x, 0);
    EXPECT_LE(l.x + l.width, pic.width);
    EXPECT_LE(l.y + l.height, pic.height);
    // Ten characters of about 15 x 15 pixels: a hundred dark pixels at least.
    EXPECT_GE(Ink(pic, l), 100) << "line " << i;
  }
  // The line's ink spreads over its text, not one blob: each fifth of the second line has some.
  const plat::ScreenRect& l = pic.lines[1];
  const int w = plat::MessageTextWidth(pic.texts[1]);
  // The second line's measured text width is split into five equal slices from the line's left
  // edge, and each slice needs more than five ink pixels.
  for (int k = 0; k < 5; ++k) EXPECT_GT(Ink(pic, {l.x + w * k / 5, l.y, w / 5, l.height}), 5) << "fifth " << k;
  // The icon is drawn, in its own place left of the text.
  EXPECT_GT(pic.icon.width, 0);
  EXPECT_LE(pic.icon.x + pic.icon.width, pic.lines[0].x);
  // A pixel near the icon's bottom-left corner must have the colour the warning icon is drawn with
  // there.
  EXPECT_EQ(Rgb(pic, pic.icon.x + 8, pic.icon.y + pic.icon.height - 5), 0xFFC83Du);
}

TEST_F(MessageBoxDrawing, WrappingKeepsLinesInsideTheWidth) {
  const std::string ja = "サウンド機能が無効になっています。";
  std::string longJa;
  for (int i = 0; i < 8; ++i) longJa += ja;
  std::string latin = "The quick brown fox jumps over the lazy dog and keeps running through the field";
  std::string word(60, 'W');
  struct {
    const char* name;
    std::string text;
    int width;
  } cases[] = {{"japanese", longJa, 200}, {"latin", latin, 150}, {"long word", word, 120}, {"narrow", ja, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = plat::WrapMessageText(c.text, c.width);
    // Every case is too wide for one line, so each must wrap.
    EXPECT_GT(lines.size(), 1u);
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_FALSE(line.empty());
      // A line of one character may be wider than a narrower width; any longer one fits.
      if (plat::MessageTextWidth(line) > c.width) {
        EXPECT_EQ(plat::WrapMessageText(line, 1).size(), 1u) << line;
      }
      // Only widths above 100 are checked strictly, since a narrower width may be smaller than one
      // character.
      if (c.width > 100) {
        EXPECT_LE(plat::MessageTextWidth(line), c.width) << line;
      }
      joined += line;
    }
    // Texts with spaces are skipped here because a break drops its space; the rest must come back
    // whole.
    if (c.text.find(' ') == std::string::npos) {
      EXPECT_EQ(joined, c.text);  // no character lost
    }
  }
  // Latin text breaks between words only, and each line is as full as it can be.
  const std::vector<std::string> lines = plat::WrapMessageText(latin, 150);
  std::string rejoined;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].front(), ' ');
    EXPECT_NE(lines[i].back(), ' ');
    // Greedy filling: adding the next line's first word, with its space, would pass 150 pixels.
    if (i + 1 < lines.size()) {
      const std::string next = lines[i + 1].substr(0, lines[i + 1].find(' '));
      EXPECT_GT(plat::MessageTextWidth(lines[i] + " " + next), 150) << lines[i];
    }
    // Rejoining with single spaces must give the original, so each break swallows exactly one
    // space and no text is lost.
    rejoined += (i ? " " : "") + lines[i];
  }
  EXPECT_EQ(rejoined, latin);
  // The Japanese lines hold as many characters as fit: each is wider than the width less one character.
  const std::vector<std::string> jaLines = plat::WrapMessageText(longJa, 200);
  // Every line but the last must come within 30 pixels of the 200-pixel width, the slack the test
  // allows for one character that did not fit.
  for (size_t i = 0; i + 1 < jaLines.size(); ++i) EXPECT_GT(plat::MessageTextWidth(jaLines[i]), 200 - 30) << i;
}

// "\n", "\r\n" and a lone "\r" each end one line; a trailing line end leaves an empty last line,
// and empty text gives one empty line.
TEST_F(MessageBoxDrawing, LineEndsStartNewLines) {
  struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"一\n二", {"一", "二"}},           {"一\r\n二", {"一", "二"}},
      {"一\r二", {"一", "二"}},           {"一\n\n二\n", {"一", "", "二", ""}},
      {"一\r\n\r\n二", {"一", "", "二"}}, {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::WrapMessageText(c.text, 500), c.lines) << c.text;
}

TEST_F(MessageBoxDrawing, ButtonsRunLeftToRightWithTheFocusedOneMarked) {
  const MessageBoxContent s = plat::MessageBoxContentFor({"", "はい、いいえ、またはキャンセル", plat::MB_YESNOCANCEL});
  for (int focused = 0; focused < 3; ++focused) {
    SCOPED_TRACE(focused);
    // The braces set the focused button index for drawing.
    const plat::MessageBoxPicture pic = plat::DrawMessageBox(s, 1920, 1080, {focused});
    ASSERT_EQ(pic.buttons.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const plat::ScreenRect& b = pic.buttons[i];
      EXPECT_GE(b.x, 0);
      EXPECT_LE(b.x + b.width, pic.width);
      EXPECT_LE(b.y + b.height, pic.height);
      // Below the text.
      EXPECT_GE(b.y, pic.lines.back().y + pic.lines.back().height);
      if (i) {
        // Each button starts at or after the previous one's right edge and on the same row, so
        // buttons never overlap.
        EXPECT_GE(b.x, pic.buttons[i - 1].x + pic.buttons[i - 1].width);
        EXPECT_EQ(b.y, pic.buttons[i - 1].y);
      }
      // Hit-testing maps each button's centre back to its index; the picture's corner, at (1, 1),
      // hits none and gives -1.
      EXPECT_EQ(plat::MessageBoxButtonAt(pic, b.x + b.width / 2, b.y + b.height / 2), static_cast<int>(i));
      // The label's ink.
      EXPECT_GT(Ink(pic, b), 10);
      // The marked button has a blue frame two pixels thick; the others a grey one.
      const bool blue = Rgb(pic, b.x + 1, b.y + b.height / 2) == 0x0078D7u;
      EXPECT_EQ(blue, static_cast<int>(i) == focused) << i;
    }
    EXPECT_EQ(plat::MessageBoxButtonAt(pic, 1, 1), -1);
  }
}

TEST_F(MessageBoxDrawing, AVeryLongTextIsCutToTheScreen) {
  std::string text;
  // Four hundred lines and a 3000-character run make a text far taller than a 600-pixel screen.
  for (int i = 0; i < 400; ++i) text += "エラーの行 " + std::to_string(i) + "\n";
  text += std::string(3000, 'x');
  const MessageBoxContent s = plat::MessageBoxContentFor({"", text, plat::MB_OKCANCEL | plat::MB_ICONERROR});
  const plat::MessageBoxPicture pic = plat::DrawMessageBox(s, 800, 600, {});
  EXPECT_LE(pic.width, 800);
  EXPECT_LE(pic.height, 600);
  // The box is kept inside the screen, flagged as cut, starts with the first line, and its last
  // line carries an ellipsis.
  EXPECT_TRUE(pic.cut);
  ASSERT_FALSE(pic.texts.empty());
  EXPECT_EQ(pic.texts.front(), "エラーの行 0");
  EXPECT_NE(pic.texts.back().find("…"), std::string::npos);
  for (const plat::ScreenRect& b : pic.buttons) EXPECT_LE(b.y + b.height, pic.height);
  // A short text is not cut, and the box is no larger than it needs.
  const plat::MessageBoxPicture small = plat::DrawMessageBox(plat::MessageBoxContentFor({"", "短い", 0}), 800, 600, {});
  EXPECT_FALSE(small.cut);
  EXPECT_LT(small.height, 150);
  EXPECT_LT(small.width, 400);
  EXPECT_EQ(small.icon.width, 0);
}

}  // namespace
