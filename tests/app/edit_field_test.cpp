// The one-line field (its edits, limits and drawing) and the scripts' edit field over window 0 through its five
// entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/edit_control.h"
#include "app/line_field.h"
#include "app/main_window.h"
#include "app/screen_overlay.h"
#include "core/view_state.h"
#include "core/window_frames.h"
#include "core/window_record.h"
#include "platform/headless/headless.h"
#include "render/present.h"
#include "tests/support/headless_engine.h"
#include "tests/support/shown_window.h"

namespace {

const std::string kA = "\x82\xa0";  // あ
const std::string kI = "\x82\xa2";  // い

// Puts the selection on characters [skip, skip + take) by keys.
void SelectChars(LineField& f, size_t skip, size_t take) {
  f.Key(kVkHome);
  for (size_t i = 0; i < skip; ++i) f.Key(kVkRight);
  for (size_t i = 0; i < take; ++i) f.Key(kVkRight, {.shift = true});
}

TEST(LineField, InsertTextKeepsLimitsAndCharacters) {
  constexpr size_t kAtEnd = SIZE_MAX;
  struct Case {
    size_t maxChars, maxBytes;
    std::string before, insert, want;
    size_t skip = kAtEnd, take = 0;  // the selection it replaces, in characters
    size_t caret = kAtEnd;           // the caret after it (the end of `want` unless given)
  } cases[] = {
      {0, 4095, "", "abc", "abc"},
      {3, 4095, "", "ab" + kA + kI, "ab" + kA},   // a double-byte character counts as one
      {0, 5, "", "ab" + kA + kI, "ab" + kA},      // 5 bytes would split the second one
      {0, 4095, "", "first\r\nsecond", "first"},  // the first line only
      {0, 4095, "", "a\tb", "ab"},
      {2, 4095, "x", "yz", "xy"},
      {0, 4095, "", "a\x82", "a"},  // a lead byte without its trail byte is no character
      // In place of a selection, with the room it frees.
      {4, 4095, "ABCD", "xyz", "AxyD", 1, 2, 3},
      {0, 6, "ABC" + kA, kI + kA, "AB" + kI + kA, 2, 1, 4},  // 6 bytes: the second one would not fit whole
      {0, 4095, "a" + kA + kI + "b", "Z", "aZb", 1, 2, 2},
      // Nothing of it goes in: the selection stays.
      {0, 5, "ABC" + kA, kI, "ABC" + kA, 2, 1, 3},
      {0, 4095, "ABCD", "\nzz", "ABCD", 1, 2, 3},
  };
  for (const Case& c : cases) {
    LineField f;
    f.SetLimits(c.maxChars, c.maxBytes);
    f.SetText(c.before);
    if (c.skip != kAtEnd) SelectChars(f, c.skip, c.take);
    f.InsertText(c.insert);
    EXPECT_EQ(f.Text(), c.want) << c.before << " + " << c.insert;
    EXPECT_EQ(f.Caret(), c.caret == kAtEnd ? c.want.size() : c.caret) << c.before << " + " << c.insert;
  }
}

TEST(LineField, EditKeysStepOverWholeCharacters) {
  LineField f;
  f.SetText("a" + kA + "b");
  f.Key(kVkLeft);
  f.Key(kVkLeft);
  EXPECT_EQ(f.Caret(), 1u);
  f.Key(kVkDelete);
  EXPECT_EQ(f.Text(), "ab");
  f.Key(kVkRight);
  f.Key(kVkRight);
  EXPECT_EQ(f.Caret(), 2u);
  f.SetText(kA + kI);
  f.Key(kVkBack);
  EXPECT_EQ(f.Text(), kA);
  f.Key(kVkHome);
  f.Key(kVkBack);  // nothing before the caret
  EXPECT_EQ(f.Text(), kA);
  EXPECT_TRUE(f.Key(kVkV, {.ctrl = true}));
  EXPECT_FALSE(f.Key(kVkV));  // a plain V is typed text, not an edit key
  EXPECT_FALSE(f.Key(kVkReturn));
  EXPECT_TRUE(f.TypeCodePoint(0x3042));
  EXPECT_FALSE(f.TypeCodePoint(0x1F600));  // no Shift-JIS form
  EXPECT_FALSE(f.TypeCodePoint('\n'));
  EXPECT_EQ(f.Text(), kA + kA);
}

// The field draws white with ink for its text and the caret; the pre-edit is underlined after the caret.
TEST(LineField, Drawing) {
  UiCanvas c;
  c.Resize(120, 22, 0x123456);
  LineField f;
  f.SetText("");
  f.Draw(c, 0, 0, 120, 22, true);
  EXPECT_EQ(c.At(60, 11), 0xFFFFFFu);
  EXPECT_EQ(c.At(3, 11), 0x000000u);  // the caret at the start
  UiCanvas c2;
  c2.Resize(120, 22, 0);
  f.SetText("WWW");
  f.SetComposition("にほ");
  int caretX = 0;
  f.Draw(c2, 0, 0, 120, 22, false, &caretX);
  const int text = UiTextWidth("WWW");
  EXPECT_GE(text, 3 * 4);  // each W by its own width
  EXPECT_EQ(caretX, 3 + text + 28);
  EXPECT_EQ(c2.At(3 + text + 5, 4 + 14), 0x0000C0u);  // the underline
  int ink = 0;
  for (int y = 4; y < 18; ++y)
    for (int x = 3; x < 3 + text; ++x) ink += c2.At(x, y) != 0xFFFFFF;
  EXPECT_GT(ink, 20);                   // the W's are drawn
  EXPECT_LT(UiTextWidth("iii"), text);  // proportional
}

// A selection never splits a double-byte character, by keys or by the mouse.
TEST(LineField, SelectionKeepsDoubleByteCharactersWhole) {
  LineField f;
  f.SetText("a" + kA + kI + "b");
  f.Key(kVkLeft, {.shift = true});
  f.Key(kVkLeft, {.shift = true});
  EXPECT_EQ(f.SelectedText(), kI + "b");
  f.Key(kVkLeft, {.shift = true});
  EXPECT_EQ(f.SelectedText(), kA + kI + "b");
  f.Key(kVkRight);  // a plain arrow ends the selection at its right side
  EXPECT_EQ(f.Caret(), f.Text().size());
  EXPECT_EQ(f.SelectedText(), "");
  f.Key(kVkHome);
  f.Key(kVkRight, {.shift = true});
  f.Key(kVkRight, {.shift = true});
  f.Key(kVkDelete);
  EXPECT_EQ(f.Text(), kI + "b");
  // Every x over the text maps to a character boundary.
  f.SetText("a" + kA + kI + "b");
  UiCanvas c;
  c.Resize(200, 22, 0);
  f.Draw(c, 0, 0, 200, 22, true);
  for (int x = -5; x < 60; ++x) {
    f.MouseDown(x, false);
    const size_t caret = f.Caret();
    EXPECT_TRUE(caret == 0 || caret == 1 || caret == 3 || caret == 5 || caret == 6) << "x " << x << ": " << caret;
  }
}

// The clipboard takes the selection (copy leaves it, cut removes it) and paste puts its first line in place of
// the selection; a cut that the clipboard refuses keeps the text.
TEST(LineField, CopyCutAndPasteThroughTheClipboard) {
  plat::HeadlessBackend& backend = plat::InstallHeadlessForTests();
  LineField f;
  f.SetText("a" + kA + "b");
  backend.clipboard = "before";
  EXPECT_TRUE(f.Key(kVkC, {.ctrl = true}));  // nothing selected: the clipboard keeps its text
  EXPECT_EQ(backend.clipboard, "before");
  f.Key(kVkA, {.ctrl = true});
  f.Key(kVkC, {.ctrl = true});
  EXPECT_EQ(backend.clipboard, "aあb");
  EXPECT_EQ(f.Text(), "a" + kA + "b");
  EXPECT_EQ(f.SelectedText(), "a" + kA + "b");
  SelectChars(f, 0, 2);
  EXPECT_TRUE(f.Key(kVkX, {.ctrl = true}));
  EXPECT_EQ(backend.clipboard, "aあ");
  EXPECT_EQ(f.Text(), "b");
  f.Key(kVkEnd);
  f.Key(kVkV, {.ctrl = true});
  EXPECT_EQ(f.Text(), "ba" + kA);
  f.Key(kVkA, {.ctrl = true});
  backend.clipboardRefusesWrites = true;
  f.Key(kVkX, {.ctrl = true});
  EXPECT_EQ(f.Text(), "ba" + kA);
  EXPECT_EQ(backend.clipboard, "aあ");
  backend.clipboardRefusesWrites = false;
  // At the limit, a paste uses the room that the selection it replaces frees.
  f.SetLimits(4, 4095);
  f.SetText("ABCD");
  backend.clipboard = "xyz\nmore";
  SelectChars(f, 1, 2);
  f.Key(kVkV, {.ctrl = true});
  EXPECT_EQ(f.Text(), "AxyD");
  EXPECT_FALSE(f.Key(kVkA));  // plain letters are typed text
  EXPECT_FALSE(f.Key(kVkC));
  EXPECT_FALSE(f.Key(kVkX));
}

// A click puts the caret at the boundary nearest to the pointer, through the scroll; Shift+click extends; a drag
// selects, and past the field's edge it scrolls on.
TEST(LineField, ClickAndDrag) {
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  LineField f;
  f.SetText(text);
  UiCanvas c;
  c.Resize(80, 22, 0);
  int caretX = 0;
  f.Draw(c, 0, 0, 80, 22, true, &caretX);  // scrolled to show the caret at the end
  f.MouseDown(4, false);
  f.MouseUp();
  EXPECT_GT(f.Caret(), 0u) << "the click maps through the scroll";
  for (int x : {4, 20, 41, 60, 75}) {
    f.MouseDown(x, false);
    f.MouseUp();
    f.Draw(c, 0, 0, 80, 22, true, &caretX);
    EXPECT_LE(std::abs(caretX - x), 7) << "x " << x;  // within half of the widest letter
    EXPECT_EQ(f.SelectedText(), "");
  }
  // Unscrolled: each half of a character picks its side.
  f.SetText("a" + kA + "b");
  f.Key(kVkHome);
  f.Draw(c, 0, 0, 80, 22, true);
  const int aw = UiTextWidth("a");
  f.MouseDown(3 + aw + 11, false);
  EXPECT_EQ(f.Caret(), 3u);
  f.MouseUp();
  f.MouseDown(3 + aw + 3, false);
  EXPECT_EQ(f.Caret(), 1u);
  f.MouseUp();
  f.MouseDown(70, true);
  f.MouseUp();
  EXPECT_EQ(f.SelectedText(), kA + "b");
  // A drag from the start past the right edge selects further at each move until it has all.
  f.SetText(text);
  f.Key(kVkHome);
  f.Draw(c, 0, 0, 80, 22, true);
  f.MouseDown(3, false);
  size_t last = 0;
  for (int move = 0; move < 100 && f.SelectionEnd() < text.size(); ++move) {
    f.MouseMove(90);
    f.Draw(c, 0, 0, 80, 22, true);
    EXPECT_GT(f.SelectionEnd(), last);
    last = f.SelectionEnd();
  }
  EXPECT_EQ(f.SelectedText(), text);
  for (int move = 0; move < 100 && f.Caret() > 0; ++move) {
    f.MouseMove(-10);
    f.Draw(c, 0, 0, 80, 22, true);
  }
  EXPECT_EQ(f.Caret(), 0u);
  EXPECT_EQ(f.SelectedText(), "");  // back at the anchor
  f.MouseUp();
  f.MouseMove(60);  // no button: no selection
  EXPECT_EQ(f.SelectedText(), "");
}

// A focused field shows its selection highlighted, also while scrolled; an unfocused one does not.
TEST(LineField, SelectionDrawn) {
  constexpr uint32_t kHighlight = 0x0078D7;
  LineField f;
  f.SetText("ABCD");
  f.Key(kVkA, {.ctrl = true});
  UiCanvas c;
  c.Resize(120, 22, 0);
  f.Draw(c, 0, 0, 120, 22, true);
  const int width = UiTextWidth("ABCD");
  EXPECT_EQ(c.At(4, 3), kHighlight);  // the row above the letters
  EXPECT_EQ(c.At(3 + width - 1, 18), kHighlight);
  EXPECT_EQ(c.At(3 + width + 3, 3), 0xFFFFFFu);
  int ink = 0, black = 0;
  for (int y = 4; y < 18; ++y)
    for (int x = 3; x < 3 + width; ++x) {
      ink += c.At(x, y) != kHighlight;
      black += c.At(x, y) == 0;
    }
  EXPECT_GT(ink, 20);  // the letters, in white on it
  EXPECT_EQ(black, 0);
  f.Draw(c, 0, 0, 120, 22, false);
  EXPECT_EQ(c.At(4, 3), 0xFFFFFFu);
  // A selection wider than the field fills it from edge to edge, whichever end is in view.
  f.SetText(std::string(60, 'W'));
  f.Key(kVkHome, {.shift = true});
  f.Draw(c, 0, 0, 120, 22, true);
  EXPECT_EQ(c.At(3, 3), kHighlight);
  EXPECT_EQ(c.At(116, 3), kHighlight);
  f.Key(kVkEnd);
  f.Draw(c, 0, 0, 120, 22, true);
  f.Key(kVkLeft, {.shift = true});
  f.Draw(c, 0, 0, 120, 22, true);
  EXPECT_EQ(c.At(116, 3), 0xFFFFFFu);  // the last character selected, in view at the right: nothing else is
  EXPECT_EQ(c.At(3, 3), 0xFFFFFFu);
  EXPECT_EQ(c.At(116 - UiTextWidth("W") / 2, 3), kHighlight);
}

class EditControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &engine_.backend();
    EngineParts parts;
    parts.windows = true;
    ASSERT_TRUE(engine_.Start(parts));
    ResetPresentationForTests();
    SetPresentOverlay(DrawScreenOverlays);
    ASSERT_TRUE(ShowFlatMainWindow(picture_, 0x33));
  }
  void TearDown() override {
    CloseEditControl();
    SetPresentOverlay(nullptr);
    WithdrawWindowFrame(0);
    DestroyMainWindow();
    FreeViewBuffer();
    engine_.Stop();
  }
  uint32_t Pixel(int x, int y) {
    uint32_t argb = 0;
    backend_->ReadPixel(g_Windows[0]->mWindow, x, y, argb);
    return argb & 0xFFFFFF;
  }
  plat::WindowHandle W0() { return g_Windows[0]->mWindow; }
  HeadlessEngine engine_;
  plat::HeadlessBackend* backend_ = nullptr;
  std::vector<uint8_t> picture_;
};

TEST_F(EditControlTest, TextComesAndGoes) {
  EXPECT_EQ(GetEditControlText(), "");
  SetEditControlText("ignored");  // no field yet
  EXPECT_EQ(CreateEditControl("abc", 100, 50, 200, 20), 0);
  EXPECT_EQ(GetEditControlText(), "abc");
  SetEditControlText("x" + kA);
  EXPECT_EQ(GetEditControlText(), "x" + kA);
  SetEditControlText(std::string(300, 'q'));  // 256 characters at most
  EXPECT_EQ(GetEditControlText(), std::string(256, 'q'));
  CloseEditControl();
  EXPECT_EQ(GetEditControlText(), "");
  // A field of no width still keeps its text, as an empty box would.
  EXPECT_EQ(CreateEditControl("a", 0, 0, 0, 20), 0);
  EXPECT_EQ(GetEditControlText(), "a");
}

// The field lies over the picture while open; a paint of the picture keeps it on top; closing brings the picture
// back.
TEST_F(EditControlTest, DrawnOverThePicture) {
  ASSERT_EQ(CreateEditControl("", 100, 50, 200, 20), 0);
  EXPECT_EQ(Pixel(150, 60), 0xFFFFFFu);
  EXPECT_EQ(Pixel(99, 60), 0x333333u);
  PresentWindow(*g_Windows[0]);
  EXPECT_EQ(Pixel(150, 60), 0xFFFFFFu);
  CloseEditControl();
  EXPECT_EQ(Pixel(150, 60), 0x333333u);
}

// At a scaled view the field is placed on the picture as the picture is placed in the window.
TEST_F(EditControlTest, PlacedThroughTheView) {
  g_ViewWidth = 1280;
  g_ViewHeight = 960;
  g_ViewOffsetX = 8;
  ASSERT_EQ(CreateEditControl("", 100, 50, 100, 10), 0);
  plat::ScreenRect r;
  ASSERT_TRUE(EditControlClientRect(r));
  EXPECT_EQ(r.x, 208);
  EXPECT_EQ(r.y, 100);
  EXPECT_EQ(r.width, 200);
  EXPECT_EQ(r.height, 20);
}

// Keys and text go to the field only while it has the focus; focus starts and stops text input.
TEST_F(EditControlTest, FocusAndTyping) {
  ASSERT_EQ(CreateEditControl("ab", 10, 10, 200, 20), 0);
  EXPECT_FALSE(EditControlTakesMessage(plat::WM_UNICHAR, 'z', 0));
  SetEditControlFocus(true);
  EXPECT_TRUE(backend_->textInputOn);
  plat::SendMessage(W0(), plat::WM_UNICHAR, 0x3044, 0);
  plat::SendMessage(W0(), plat::WM_KEYDOWN, kVkHome, 1);
  plat::SendMessage(W0(), plat::WM_UNICHAR, 'Z', 0);
  EXPECT_EQ(GetEditControlText(), "Zab" + kI);
  EXPECT_FALSE(EditControlTakesMessage(plat::WM_KEYDOWN, kVkReturn, 1));  // Enter stays the game's
  SetEditControlFocus(false);
  EXPECT_FALSE(backend_->textInputOn);
  plat::SendMessage(W0(), plat::WM_UNICHAR, 'y', 0);
  EXPECT_EQ(GetEditControlText(), "Zab" + kI);
  // A click on the field gives it the focus again.
  plat::SendMessage(W0(), plat::WM_LBUTTONDOWN, 1, plat::MakeLParam(20, 15));
  EXPECT_TRUE(backend_->textInputOn);
}

// Keys with Shift select as the key messages say, and the mouse selects over the field where it lies in the
// window; typing replaces the selection.
TEST_F(EditControlTest, SelectionByKeysAndMouse) {
  ASSERT_EQ(CreateEditControl("ABCD", 10, 10, 200, 20), 0);
  SetEditControlFocus(true);
  plat::SendMessage(W0(), plat::WM_KEYDOWN, kVkHome, 1);
  plat::SendMessage(W0(), plat::WM_KEYDOWN, kVkRight, 1 | plat::kKeyShiftDown);
  plat::SendMessage(W0(), plat::WM_KEYDOWN, kVkRight, 1 | plat::kKeyShiftDown);
  plat::SendMessage(W0(), plat::WM_UNICHAR, 'X', 0);
  EXPECT_EQ(GetEditControlText(), "XCD");
  EXPECT_TRUE(EditControlTakesMessage(plat::WM_KEYDOWN, kVkA, 1 | plat::kKeyCtrlDown));
  plat::SendMessage(W0(), plat::WM_UNICHAR, 'Y', 0);
  EXPECT_EQ(GetEditControlText(), "Y");
  // A drag from the field's left edge to past its right edge, then a move without the button.
  SetEditControlText("ABCD");
  plat::ScreenRect r;
  ASSERT_TRUE(EditControlClientRect(r));
  plat::SendMessage(W0(), plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(r.x + 1, r.y + 5));
  plat::SendMessage(W0(), plat::WM_MOUSEMOVE, plat::MK_LBUTTON, plat::MakeLParam(r.x + r.width + 30, r.y + 5));
  plat::SendMessage(W0(), plat::WM_MOUSEMOVE, 0, plat::MakeLParam(r.x + 1, r.y + 5));
  plat::SendMessage(W0(), plat::WM_UNICHAR, 'Z', 0);
  EXPECT_EQ(GetEditControlText(), "Z");
  // A click places the caret; Shift+click extends from it.
  SetEditControlText("ABCD");
  plat::SendMessage(W0(), plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(r.x + 1, r.y + 5));
  plat::SendMessage(W0(), plat::WM_LBUTTONUP, 0, plat::MakeLParam(r.x + 1, r.y + 5));
  plat::SendMessage(W0(), plat::WM_LBUTTONDOWN, plat::MK_LBUTTON | plat::MK_SHIFT,
                    plat::MakeLParam(r.x + 3 + UiTextWidth("AB"), r.y + 5));
  plat::SendMessage(W0(), plat::WM_LBUTTONUP, 0, plat::MakeLParam(r.x + 1, r.y + 5));
  plat::SendMessage(W0(), plat::WM_UNICHAR, 'Q', 0);
  EXPECT_EQ(GetEditControlText(), "QCD");
  // The selection shows over the picture.
  plat::SendMessage(W0(), plat::WM_KEYDOWN, kVkHome, 1 | plat::kKeyShiftDown);
  EXPECT_EQ(Pixel(r.x + 4, r.y + 2), 0x0078D7u);  // the row above the letter
}

}  // namespace
