// The one-line field (its edits, limits and drawing) and the scripts' edit field over window 0 through its five
// entry points.
#include <gtest/gtest.h>

#include <string>

#include "app/edit_control.h"
#include "app/line_field.h"
#include "app/main_window.h"
#include "app/screen_overlay.h"
#include "core/view_state.h"
#include "core/window_frames.h"
#include "core/window_record.h"
#include "render/present.h"
#include "tests/support/headless_engine.h"
#include "tests/support/shown_window.h"

namespace {

const std::string kA = "\x82\xa0";  // あ
const std::string kI = "\x82\xa2";  // い

TEST(LineField, InsertTextKeepsLimitsAndCharacters) {
  struct Case {
    size_t maxChars, maxBytes;
    std::string before, insert, want;
  } cases[] = {
      {0, 4095, "", "abc", "abc"},
      {3, 4095, "", "ab" + kA + kI, "ab" + kA},   // a double-byte character counts as one
      {0, 5, "", "ab" + kA + kI, "ab" + kA},      // 5 bytes would split the second one
      {0, 4095, "", "first\r\nsecond", "first"},  // the first line only
      {0, 4095, "", "a\tb", "ab"},
      {2, 4095, "x", "yz", "xy"},
      {0, 4095, "", "a\x82", "a"},  // a lead byte without its trail byte is no character
  };
  for (const Case& c : cases) {
    LineField f;
    f.SetLimits(c.maxChars, c.maxBytes);
    f.SetText(c.before);
    f.InsertText(c.insert);
    EXPECT_EQ(f.Text(), c.want) << c.insert;
    EXPECT_EQ(f.Caret(), c.want.size()) << c.insert;
  }
}

TEST(LineField, EditKeysStepOverWholeCharacters) {
  LineField f;
  f.SetText("a" + kA + "b");
  f.Key(kVkLeft, false);
  f.Key(kVkLeft, false);
  EXPECT_EQ(f.Caret(), 1u);
  f.Key(kVkDelete, false);
  EXPECT_EQ(f.Text(), "ab");
  f.Key(kVkRight, false);
  f.Key(kVkRight, false);
  EXPECT_EQ(f.Caret(), 2u);
  f.SetText(kA + kI);
  f.Key(kVkBack, false);
  EXPECT_EQ(f.Text(), kA);
  f.Key(kVkHome, false);
  f.Key(kVkBack, false);  // nothing before the caret
  EXPECT_EQ(f.Text(), kA);
  EXPECT_TRUE(f.Key(kVkV, true));
  EXPECT_FALSE(f.Key(kVkV, false));  // a plain V is typed text, not an edit key
  EXPECT_FALSE(f.Key(kVkReturn, false));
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

}  // namespace
