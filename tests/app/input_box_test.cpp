// The input box family (slot 10): the message form through the platform message box, and the input form drawn
// over window 0's picture, driven by injected keys, text and pre-edit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/input_box_command.h"
#include "app/input_dialog.h"
#include "app/line_field.h"
#include "app/main_window.h"
#include "app/menu_bar.h"
#include "core/frame_state.h"
#include "core/view_state.h"
#include "core/window_frames.h"
#include "platform/sync.h"
#include "render/present.h"
#include "tests/script/script_fixture.h"
#include "tests/support/shown_window.h"

namespace {

const char kIdle[] = "\nloop\n  wait frames=1\nendloop\n";

class InputBoxTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ResetPresentationForTests();
    g_FullScreen = g_WindowMaximized = 0;
    // A picture of window 0: a grey frame.
    ASSERT_TRUE(ShowFlatMainWindow(picture_, 0x55));
  }
  void TearDown() override {
    SetInputDialogPaintObserver(nullptr);
    WithdrawWindowFrame(0);
    DestroyWindowMenus();
    DestroyMainWindow();
    FreeViewBuffer();
    ScriptTest::TearDown();
  }
  uint32_t Run(const std::string& body) {
    EXPECT_EQ(Start("global int r = -99\nglobal float f = -1\nglobal str s = \"-\"\nglobal int a(2) = -5\n"
                    "SYSTEM_START:\n" +
                    body + kIdle),
              0);
    Frame();
    return LastCode();
  }
  plat::WindowHandle W0() { return g_Windows[0]->mWindow; }
  void Key(uint32_t vk) { backend_->InjectMessage(W0(), plat::WM_KEYDOWN, vk, 1); }
  std::vector<uint8_t> picture_;
};

// Buttons, default buttons and icons reach the box as its flags.
TEST_F(InputBoxTest, MessageFormFlags) {
  struct Case {
    const char* args;
    uint32_t flags;
  } cases[] = {
      {"", plat::MB_OK},
      {", okcancel=1", plat::MB_OKCANCEL},
      {", yesno=1", plat::MB_YESNO},
      {", yesnocancel=1", plat::MB_YESNOCANCEL},
      {", okcancel=1, yesno=1", plat::MB_YESNO},  // the later one wins
      {", yesnocancel=1, default=1", plat::MB_YESNOCANCEL},
      {", yesnocancel=1, default=2", plat::MB_YESNOCANCEL | plat::MB_DEFBUTTON2},
      {", yesnocancel=1, default=3", plat::MB_YESNOCANCEL | plat::MB_DEFBUTTON3},
      {", yesnocancel=1, default=4", plat::MB_YESNOCANCEL},
      {", yesno=1, default=3", plat::MB_YESNO},  // past the buttons shown: the first
      {", default=2", plat::MB_OK},
      {", icon=1", plat::MB_ICONINFORMATION},
      {", icon=2", plat::MB_ICONQUESTION},
      {", icon=3", plat::MB_ICONWARNING},
      {", icon=4", plat::MB_ICONERROR},
      {", icon=5", plat::MB_OK},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(std::string("inputbox caption=\"Cap\", text=\"Q\x82\xa0\", code=r") + c.args), 0u) << c.args;
    ASSERT_EQ(backend_->messageBoxes.size(), 1u) << c.args;
    EXPECT_EQ(backend_->messageBoxes[0].flags, c.flags) << c.args;
    EXPECT_EQ(backend_->messageBoxes[0].caption, "Cap");
    EXPECT_EQ(backend_->messageBoxes[0].text, "Qあ");
    EXPECT_EQ(Int("r"), 1) << c.args;
    EXPECT_EQ(g_MessageBoxOpen, 0);
    Restart();
    backend_->messageBoxes.clear();
  }
}

TEST_F(InputBoxTest, MessageFormAnswers) {
  struct Case {
    const char* buttons;
    int answer;
    int64_t code;
  } cases[] = {
      {"", plat::IDOK, 1},
      {"okcancel=1", plat::IDOK, 1},
      {"okcancel=1", plat::IDCANCEL, 2},
      {"yesno=1", plat::IDYES, 1},
      {"yesno=1", plat::IDNO, 2},
      {"yesnocancel=1", plat::IDYES, 1},
      {"yesnocancel=1", plat::IDNO, 2},
      {"yesnocancel=1", plat::IDCANCEL, 3},
  };
  for (const Case& c : cases) {
    backend_->messageBoxAnswers = {c.answer};
    ASSERT_EQ(Run(std::string("inputbox code=r") + (*c.buttons ? ", " : "") + c.buttons), 0u) << c.buttons;
    EXPECT_EQ(Int("r"), c.code) << c.buttons << " " << c.answer;
    Restart();
  }
}

// The code goes straight into the element: an integer or a double; a string is an error; outside the variable
// nothing is stored. Position 20 does nothing at all.
TEST_F(InputBoxTest, AnswerElementsAndSkip) {
  backend_->messageBoxAnswers = {plat::IDNO, plat::IDNO, plat::IDNO, plat::IDNO};
  ASSERT_EQ(Run("inputbox yesno=1, code=f\ninputbox yesno=1, code=a(1)\ninputbox yesno=1, code=a(5)"), 0u);
  EXPECT_EQ(Float("f"), 2.0);
  EXPECT_EQ(Int("a", 1), 2);
  EXPECT_EQ(Int("a", 0), -5);
  Restart();
  EXPECT_EQ(Run("inputbox code=s"), 101140u);
  Restart();
  backend_->messageBoxes.clear();
  ASSERT_EQ(Run("inputbox text=\"x\", input=1, code=r, skip=0"), 0u);
  EXPECT_TRUE(backend_->messageBoxes.empty());
  EXPECT_EQ(Int("r"), -99);
}

// Both forms show the cursor first.
TEST_F(InputBoxTest, CursorShownForTheQuestion) {
  g_CursorShown = 0;
  backend_->cursor.shown = false;
  ASSERT_EQ(Run("inputbox text=\"q\""), 0u);
  EXPECT_TRUE(backend_->cursor.shown);
  EXPECT_EQ(g_CursorShown, 1);
}

// A preset edited with the edit keys, then Enter.
TEST_F(InputBoxTest, PresetEdited) {
  Key(0x24);  // Home
  Key(0x2E);  // Delete: "bc\x82\xa0"
  Key(0x23);  // End
  Key(0x08);  // Backspace takes the whole double-byte character
  Key(0x25);  // Left
  backend_->InjectText(W0(), "X");
  Key(0x1B);                                                           // Escape does nothing
  backend_->InjectMessage(W0(), plat::WM_SYSCOMMAND, plat::SC_CLOSE);  // nor does the close box
  Key(0x0D);
  ASSERT_EQ(Run("inputbox caption=\"C\", text=\"Name?\", preset=\"abc\x82\xa0\", input=1, code=r, answer=s\nr += 10"),
            0u);
  EXPECT_EQ(Text("s"), "bXc");
  EXPECT_EQ(Int("r"), 11);
  EXPECT_FALSE(InputDialogOpen());
  EXPECT_TRUE(plat::IsWindow(W0()));
  EXPECT_FALSE(backend_->textInputOn);
}

// The limit counts characters, a double-byte one as one; a character that Shift-JIS cannot hold is refused.
TEST_F(InputBoxTest, LimitAndRefusedCharacters) {
  backend_->InjectText(W0(), "abcあいうえおかき");  // ten characters
  Key(0x0D);
  ASSERT_EQ(Run("inputbox input=1, limit=8, code=r, answer=s"), 0u);
  EXPECT_EQ(Text("s"), "abc\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8");
  EXPECT_EQ(Int("r"), 1);
  Restart();
  backend_->InjectText(W0(),
                       "a\xF0\x9F\x98\x80"
                       "b\t");  // an emoji and a tab are refused
  Key(0x0D);
  ASSERT_EQ(Run("inputbox input=1, answer=s"), 0u);
  EXPECT_EQ(Text("s"), "ab");
}

// A pre-edit shows in the field without being part of the text; the committed text is.
TEST_F(InputBoxTest, PreEditThenCommit) {
  static std::vector<std::string> seen;
  seen.clear();
  SetInputDialogPaintObserver([] {
    int cursor = 0;
    seen.push_back(plat::GetCompositionText(&cursor));
  });
  backend_->InjectComposition(W0(), "にほ", 2);
  backend_->InjectComposition(W0(), "", 0);
  backend_->InjectText(W0(), "日本");
  Key(0x0D);
  ASSERT_EQ(Run("inputbox input=1, answer=s"), 0u);
  EXPECT_EQ(Text("s"), "\x93\xfa\x96\x7b");
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1], "にほ");
}

// Ctrl+V pastes the clipboard's first line; 5,000 bytes pasted are cut to 4,095 on a character boundary.
TEST_F(InputBoxTest, PasteAndLongText) {
  backend_->keys[kVkControl] = 0x80;
  backend_->clipboard = "one\ntwo";
  Key(kVkV);
  Key(0x0D);
  ASSERT_EQ(Run("inputbox input=1, preset=\"<\", answer=s"), 0u);
  EXPECT_EQ(Text("s"), "<one");
  struct Case {
    std::string utf8;
    size_t want;
  } cases[] = {
      {"a" +
           [] {
             std::string t;
             for (int i = 0; i < 2500; ++i) t += "あ";
             return t;
           }(),
       4095},
      {[] {
         std::string t;
         for (int i = 0; i < 2500; ++i) t += "あ";
         return t;
       }(),
       4094},  // not half a one
  };
  for (const Case& c : cases) {
    Restart();
    backend_->clipboard = c.utf8;
    backend_->keys[kVkControl] = 0x80;
    Key(kVkV);
    Key(0x0D);
    ASSERT_EQ(Run("inputbox input=1, answer=s"), 0u);
    const std::string got = Text("s");
    EXPECT_EQ(got.size(), c.want);
    EXPECT_EQ(got.substr(got.size() - 2), "\x82\xa0");
  }
}

// The field edits as a desktop text field: Shift with the arrows, Home and End selects, Ctrl+A selects all, a
// plain arrow ends a selection at its side, typing, Backspace, Delete and the clipboard act on the selection. Each
// sequence runs on the preset "ABCD" and is followed by X and Enter.
TEST_F(InputBoxTest, SelectionEdits) {
  enum : uint8_t { kPlain, kShift, kCtrl };
  struct Press {
    uint32_t vk;
    uint8_t with = kPlain;
  };
  constexpr uint32_t kHome = 0x24, kEnd = 0x23, kLeft = 0x25, kRight = 0x27, kBack = 0x08, kDel = 0x2E;
  struct Case {
    std::vector<Press> keys;
    const char* want;
  } cases[] = {
      {{{'A', kCtrl}}, "X"},
      {{{kEnd}, {kHome, kShift}}, "X"},
      {{{kHome}, {kEnd, kShift}}, "X"},
      {{{kEnd}, {kLeft, kShift}, {kLeft, kShift}}, "ABX"},
      {{{kHome}, {kRight, kShift}, {kRight, kShift}, {kDel}}, "XCD"},
      {{{kEnd}, {kLeft, kShift}, {kLeft, kShift}, {kBack}}, "ABX"},
      {{{kEnd}, {kLeft, kShift}, {kLeft, kShift}, {kLeft}}, "ABXCD"},
      {{{kHome}, {kRight, kShift}, {kRight, kShift}, {kRight}}, "ABXCD"},
      {{{'A', kCtrl}, {kLeft}}, "XABCD"},
      {{{kHome}, {kRight}, {kRight}, {kHome, kShift}, {kEnd, kShift}}, "ABX"},  // from where it began
      {{{kEnd}, {kLeft, kShift}, {kRight, kShift}}, "ABCDX"},
      {{{kHome}, {kRight, kShift}, {'C', kCtrl}, {kEnd}, {'V', kCtrl}}, "ABCDAX"},
      {{{kEnd}, {kLeft, kShift}, {'X', kCtrl}, {kHome}, {'V', kCtrl}}, "DXABC"},
  };
  for (const Case& c : cases) {
    std::string keys;
    for (const Press& p : c.keys) {
      backend_->keys[0x10] = p.with == kShift ? 0x80 : 0;
      backend_->keys[0x11] = p.with == kCtrl ? 0x80 : 0;
      Key(p.vk);
      keys += std::to_string(p.vk) + (p.with == kShift ? "s " : p.with == kCtrl ? "c " : " ");
    }
    backend_->keys[0x10] = backend_->keys[0x11] = 0;
    backend_->InjectText(W0(), "X");
    Key(0x0D);
    ASSERT_EQ(Run("inputbox input=1, preset=\"ABCD\", answer=s"), 0u) << keys;
    EXPECT_EQ(Text("s"), c.want) << keys;
    Restart();
    backend_->clipboard.clear();
  }
}

// The selection shows in the box on the screen: highlighted behind the text.
TEST_F(InputBoxTest, SelectionDrawnInTheBox) {
  static plat::HeadlessBackend* backend;
  static uint32_t lastPixel = 0;
  backend = backend_;
  SetInputDialogPaintObserver([] {
    InputDialogLayout l;
    if (GetInputDialogLayout(l))  // the row just above the letters, at the field's left
      backend->ReadPixel(g_Windows[0]->mWindow, l.field.x + 4, l.field.y + 3, lastPixel);
  });
  backend_->keys[0x11] = 0x80;
  Key('A');
  backend_->keys[0x11] = 0;
  Key(0x0D);
  ASSERT_EQ(Run("inputbox input=1, preset=\"ABCD\", answer=s"), 0u);
  EXPECT_EQ(lastPixel & 0xFFFFFF, 0x0078D7u);
}

// The mouse in the field: a click places the caret, Shift+click extends from it, a drag selects (past the field's
// edge too); a drag released over OK is no answer.
TEST_F(InputBoxTest, MouseSelects) {
  enum Spot { kFieldStart, kFieldMiddle, kFieldEnd, kPastFieldEnd, kOkButton };
  struct Act {
    uint32_t message;
    Spot at;
    uint64_t flags;
  };
  struct Case {
    const char* what;
    std::vector<Act> acts;
    const char* want;
  };
  static const Case cases[] = {
      {"click", {{plat::WM_LBUTTONDOWN, kFieldStart, plat::MK_LBUTTON}, {plat::WM_LBUTTONUP, kFieldStart, 0}}, "XABCD"},
      {"drag past the edge, let go over OK",
       {{plat::WM_LBUTTONDOWN, kFieldStart, plat::MK_LBUTTON},
        {plat::WM_MOUSEMOVE, kFieldMiddle, plat::MK_LBUTTON},
        {plat::WM_MOUSEMOVE, kPastFieldEnd, plat::MK_LBUTTON},
        {plat::WM_LBUTTONUP, kOkButton, 0}},
       "X"},
      {"click, then Shift+click",
       {{plat::WM_LBUTTONDOWN, kFieldStart, plat::MK_LBUTTON},
        {plat::WM_LBUTTONUP, kFieldStart, 0},
        {plat::WM_LBUTTONDOWN, kFieldEnd, plat::MK_LBUTTON | plat::MK_SHIFT},
        {plat::WM_LBUTTONUP, kFieldEnd, 0}},
       "X"},
  };
  static plat::HeadlessBackend* backend;
  static const Case* current;
  static bool acted;
  backend = backend_;
  SetInputDialogPaintObserver([] {
    InputDialogLayout l;
    if (acted || !GetInputDialogLayout(l)) return;
    acted = true;
    const plat::WindowHandle h = g_Windows[0]->mWindow;
    const int y = l.field.y + l.field.height / 2;
    for (const Act& a : current->acts) {
      const int64_t at = a.at == kFieldStart     ? plat::MakeLParam(l.field.x + 1, y)
                         : a.at == kFieldMiddle  ? plat::MakeLParam(l.field.x + l.field.width / 2, y)
                         : a.at == kFieldEnd     ? plat::MakeLParam(l.field.x + l.field.width - 2, y)
                         : a.at == kPastFieldEnd ? plat::MakeLParam(l.field.x + l.field.width + 20, y)
                                                 : plat::MakeLParam(l.button.x + 3, l.button.y + 3);
      backend->InjectMessage(h, a.message, a.flags, at);
    }
    backend->InjectText(h, "X");
    backend->InjectMessage(h, plat::WM_KEYDOWN, 0x0D, 1);
  });
  for (const Case& c : cases) {
    current = &c;
    acted = false;
    ASSERT_EQ(Run("inputbox input=1, preset=\"ABCD\", answer=s"), 0u) << c.what;
    EXPECT_EQ(Text("s"), c.want) << c.what;
    Restart();
  }
}

// The Enter that answers and a button held in the form were the form's: the game reads them as up until they are
// released, and then as any key again.
TEST_F(InputBoxTest, KeysHeldInTheFormStayWithIt) {
  backend_->keys[0x0D] = 0x80;  // Enter still held as the form closes
  backend_->keys[0x01] = 0x80;  // and the left button, pressed in the panel
  backend_->InjectMessage(W0(), plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(1, 1));
  Key(0x0D);
  ASSERT_EQ(Run("inputbox input=1, answer=s"), 0u);
  EXPECT_FALSE(InputDialogOpen());
  uint8_t keys[256];
  backend_->GetKeyboardState(keys);
  EXPECT_EQ(keys[0x0D] & 0x80, 0);
  EXPECT_EQ(keys[0x01] & 0x80, 0);
  backend_->keys[0x0D] = 0;
  backend_->GetKeyboardState(keys);
  backend_->keys[0x0D] = 0x80;  // pressed again
  backend_->GetKeyboardState(keys);
  EXPECT_EQ(keys[0x0D] & 0x80, 0x80);
  EXPECT_EQ(keys[0x01] & 0x80, 0) << "still held since the form";
}

// A quit while the form is open ends it with nothing stored; the quit message stays for the main loop.
TEST_F(InputBoxTest, QuitWhileOpen) {
  backend_->InjectText(W0(), "abc");
  plat::PostQuitMessage(0);
  ASSERT_EQ(Run("inputbox input=1, code=r, answer=s\nr = 7"), 0u);
  EXPECT_EQ(Int("r"), -99);
  EXPECT_EQ(Text("s"), "-");
  EXPECT_FALSE(InputDialogOpen());
  plat::Msg m;
  bool quit = false;
  while (plat::PeekMessage(m, true)) quit = quit || m.message == plat::WM_QUIT;
  EXPECT_TRUE(quit);
}

// The panel is drawn over the presented picture, with the OK button working by mouse; after OK the picture is
// back.
TEST_F(InputBoxTest, PanelOverThePictureAndBack) {
  static plat::HeadlessBackend* backend;
  static InputDialogLayout layout;
  static uint32_t panelPixel = 0, outsidePixel = 0, fieldPixel = 0;
  static bool textInput = false;
  backend = backend_;
  SetInputDialogPaintObserver([] {
    if (!GetInputDialogLayout(layout)) return;
    const plat::WindowHandle h = g_Windows[0]->mWindow;
    backend->ReadPixel(h, layout.panel.x + 2, layout.panel.y + layout.panel.height - 3, panelPixel);
    backend->ReadPixel(h, layout.field.x + layout.field.width - 2, layout.field.y + layout.field.height / 2,
                       fieldPixel);
    backend->ReadPixel(h, 1, 1, outsidePixel);
    textInput = backend->textInputOn;
    // Click OK.
    const int64_t at = plat::MakeLParam(layout.button.x + 3, layout.button.y + 3);
    backend->InjectMessage(h, plat::WM_LBUTTONDOWN, 1, at);
    backend->InjectMessage(h, plat::WM_LBUTTONUP, 0, at);
  });
  ASSERT_EQ(Run("inputbox caption=\"Title\", text=\"A long question that has to be wrapped onto a second line "
                "of the panel\", input=1, code=r"),
            0u);
  EXPECT_EQ(Int("r"), 1);
  EXPECT_EQ(panelPixel & 0xFFFFFF, 0xF0F0F0u);
  EXPECT_EQ(fieldPixel & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(outsidePixel & 0xFFFFFF, 0x555555u);
  EXPECT_TRUE(textInput);
  EXPECT_GT(layout.field.y - layout.panel.y, 22 + 10 + 2 * 18);  // two label lines at least
  uint32_t after = 0;
  ASSERT_TRUE(backend_->ReadPixel(W0(), layout.panel.x + 2, layout.panel.y + layout.panel.height - 3, after));
  EXPECT_EQ(after & 0xFFFFFF, 0x555555u);
}

// The form is drawn in window 0, which the question may come before (the first frame shows it) or which the game
// may have hidden: the window is on the screen while the form is open, and a window the game hid hides again.
TEST_F(InputBoxTest, WindowShownForTheForm) {
  static plat::HeadlessBackend* backend;
  static bool visibleWithTheForm = false;
  backend = backend_;
  SetInputDialogPaintObserver([] {
    visibleWithTheForm = backend->windows[g_Windows[0]->mWindow].visible;
    backend->InjectMessage(g_Windows[0]->mWindow, plat::WM_KEYDOWN, 0x0D, 1);
  });
  const struct {
    const char* what;
    uint8_t showByte;
    bool visibleAfter;
  } cases[] = {
      {"before the first frame", 1, true},
      {"hidden by the game", 0, false},
  };
  for (const auto& c : cases) {
    g_Windows[0]->mShowAtStart = c.showByte;
    backend_->windows[W0()].visible = false;
    visibleWithTheForm = false;
    ASSERT_EQ(Run("inputbox caption=\"C\", text=\"Q\", input=1, code=r"), 0u) << c.what;
    EXPECT_EQ(Int("r"), 1) << c.what;
    EXPECT_TRUE(visibleWithTheForm) << c.what;
    EXPECT_EQ(backend_->windows[W0()].visible, c.visibleAfter) << c.what;
    Restart();
  }
}

// In threaded frame mode the form runs on the UI thread while the script's thread waits.
TEST_F(InputBoxTest, CarriedOverFromAnotherThread) {
  std::string answer;
  int result = 0;
  InputDialogRequest request;
  request.preset = "ok";
  std::thread t([&] { result = RunInputDialog(request, answer); });
  plat::Msg m;
  bool handled = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!handled && std::chrono::steady_clock::now() < deadline) {
    if (plat::PeekMessage(m, true)) {
      if (m.message == kInputDialogMessage) {
        Key(0x0D);
        handled = true;
      }
      plat::DispatchMessage(m);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!handled) SetAbortAll();  // the waiting thread gives up rather than hang the test
  t.join();
  EXPECT_TRUE(handled);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(answer, "ok");
}

}  // namespace
