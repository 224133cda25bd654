// Drawn menus: layout, the mouse and key rules of a menu loop, and what is drawn.
#include "platform/menu_presenter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using plat::MenuModel;
using plat::MenuModelItem;
using plat::MenuPresenter;
using plat::ScreenRect;
using Outcome = MenuPresenter::Outcome;

MenuModelItem Item(const char* text, int64_t id, int32_t sub = -1) {
  MenuModelItem i;
  i.textUtf8 = text;
  i.id = id;
  i.submenu = sub;
  i.separator = text[0] == 0;
  return i;
}

// File: Open(1), -, Gray(2, disabled), Checked(3, checked), Recent > [A(10), B(11)]; Help(20) without a drop-down.
MenuModel Bar() {
  MenuModel m;
  m.menus.resize(3);
  m.menus[0] = {Item("&File", 0, 1), Item("&Help", 20)};
  m.menus[1] = {Item("&Open\tCtrl+O", 1), Item("", 0), Item("Gray", 2), Item("Checked", 3), Item("Recent", 0, 2)};
  m.menus[1][2].grayed = true;
  m.menus[1][3].checked = true;
  m.menus[2] = {Item("A", 10), Item("B", 11)};
  return m;
}

// The pop-up: the same items as the File drop-down.
MenuModel Popup() {
  MenuModel b = Bar();
  MenuModel m;
  m.menus = {b.menus[1], b.menus[2]};
  m.menus[0][4].submenu = 1;
  return m;
}

ScreenRect Rect(const MenuPresenter& p, int level, int index) {
  ScreenRect r;
  EXPECT_TRUE(p.ItemRect(level, index, r)) << level << "/" << index;
  return r;
}
int CentreX(const ScreenRect& r) { return r.x + r.width / 2; }
int CentreY(const ScreenRect& r) { return r.y + r.height / 2; }

Outcome Click(MenuPresenter& p, const ScreenRect& r) {
  p.MouseMove(CentreX(r), CentreY(r));
  Outcome o = p.MouseDown(CentreX(r), CentreY(r));
  if (o != Outcome::kOpen) return o;
  return p.MouseUp(CentreX(r), CentreY(r));
}

TEST(MenuPresenter, PopupLayoutStaysInsideTheArea) {
  MenuPresenter p;
  p.OpenPopup(Popup(), 100, 50, 640, 480);
  ASSERT_TRUE(p.Active());
  std::vector<ScreenRect> boxes = p.OpenRects();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].x, 100);
  EXPECT_EQ(boxes[0].y, 50);
  // Items stack downwards; the separator is thinner than an item.
  EXPECT_EQ(Rect(p, 0, 1).y, Rect(p, 0, 0).y + MenuPresenter::kItemHeight);
  EXPECT_EQ(Rect(p, 0, 2).y, Rect(p, 0, 1).y + MenuPresenter::kSeparatorHeight);
  // Opened near the bottom-right corner, the menu is moved in.
  p.OpenPopup(Popup(), 630, 470, 640, 480);
  boxes = p.OpenRects();
  EXPECT_LE(boxes[0].x + boxes[0].width, 640);
  EXPECT_LE(boxes[0].y + boxes[0].height, 480);
  EXPECT_GE(boxes[0].x, 0);
}

TEST(MenuPresenter, MouseChoosesAndDisabledOrSeparatorItemsDoNot) {
  struct Case {
    int item;
    Outcome outcome;
    int64_t id;
  } cases[] = {
      {0, Outcome::kChosen, 1},
      {1, Outcome::kOpen, 0},  // the separator
      {2, Outcome::kOpen, 0},  // disabled
      {3, Outcome::kChosen, 3},
  };
  for (const Case& c : cases) {
    MenuPresenter p;
    p.OpenPopup(Popup(), 10, 10, 640, 480);
    EXPECT_EQ(Click(p, Rect(p, 0, c.item)), c.outcome) << c.item;
    EXPECT_EQ(p.ChosenId(), c.id) << c.item;
    EXPECT_EQ(p.Active(), c.outcome == Outcome::kOpen) << c.item;
  }
}

TEST(MenuPresenter, SubmenuOpensOnHoverAndAClickOutsideCancels) {
  MenuPresenter p;
  p.OpenPopup(Popup(), 10, 10, 640, 480);
  const ScreenRect recent = Rect(p, 0, 4);
  p.MouseMove(CentreX(recent), CentreY(recent));
  ASSERT_EQ(p.OpenDepth(), 2);
  const ScreenRect b = Rect(p, 1, 1);
  EXPECT_GE(b.x, recent.x + recent.width - 4);  // to the right of its parent
  // Releasing the button on the sub-menu's parent item chooses nothing.
  EXPECT_EQ(p.MouseUp(CentreX(recent), CentreY(recent)), Outcome::kOpen);
  EXPECT_EQ(Click(p, b), Outcome::kChosen);
  EXPECT_EQ(p.ChosenId(), 11);

  p.OpenPopup(Popup(), 10, 10, 640, 480);
  EXPECT_EQ(p.MouseDown(600, 400), Outcome::kCancelled);
  EXPECT_FALSE(p.Active());
  EXPECT_EQ(p.ChosenId(), 0);
  // A press at the pop-up's own corner (where it opened, under the cursor) is inside and chooses nothing.
  p.OpenPopup(Popup(), 10, 10, 640, 480);
  EXPECT_EQ(p.MouseDown(10, 10), Outcome::kOpen);
  EXPECT_EQ(p.MouseUp(10, 10), Outcome::kOpen);
}

TEST(MenuPresenter, Keys) {
  enum : uint32_t { kEnter = 0x0D, kEscape = 0x1B, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28 };
  struct Case {
    const char* name;
    std::vector<uint32_t> keys;
    Outcome outcome;
    int64_t id;
  } cases[] = {
      {"first item", {kDown, kEnter}, Outcome::kChosen, 1},
      {"the separator is skipped", {kDown, kDown, kDown, kEnter}, Outcome::kChosen, 3},
      {"a disabled item stays open", {kDown, kDown, kEnter}, Outcome::kOpen, 0},
      {"up wraps to the last", {kUp, kRight, kDown, kEnter}, Outcome::kChosen, 11},
      {"enter opens a sub-menu", {kUp, kEnter, kEnter}, Outcome::kChosen, 10},
      {"left closes the sub-menu", {kUp, kRight, kLeft, kUp, kEnter}, Outcome::kChosen, 3},
      {"escape closes one level", {kUp, kRight, kEscape, kDown, kEnter}, Outcome::kChosen, 1},
      {"escape cancels", {kDown, kEscape}, Outcome::kCancelled, 0},
      {"enter with nothing highlighted", {kEnter}, Outcome::kOpen, 0},
      {"an access key chooses its item", {'O'}, Outcome::kChosen, 1},
      {"an item without a marked key answers to its first letter", {'C'}, Outcome::kChosen, 3},
      {"the key of a disabled item stays open", {'G'}, Outcome::kOpen, 0},
      {"a key opens a sub-menu, whose keys then count", {'R', 'B'}, Outcome::kChosen, 11},
      {"a key that no item has", {'Z', kEnter}, Outcome::kOpen, 0},
  };
  for (const Case& c : cases) {
    MenuPresenter p;
    p.OpenPopup(Popup(), 10, 10, 640, 480);
    Outcome o = Outcome::kOpen;
    for (uint32_t k : c.keys) o = p.KeyDown(k);
    EXPECT_EQ(o, c.outcome) << c.name;
    EXPECT_EQ(p.ChosenId(), c.id) << c.name;
  }
}

// Alt and a letter finds the bar item with that key. In a menu, a marked key goes before another item's first
// letter, and a key that several items mark moves between them.
TEST(MenuPresenter, AccessKeysOfTheBarAndSharedKeys) {
  MenuModel bar;
  bar.menus.resize(2);
  bar.menus[0] = {Item("&File", 0, 1), Item("&Help", 20),   Item("E&xtra", 30),
                  Item("&&Amp", 40),   Item("&1 Slot", 50), Item("view", 60)};
  bar.menus[1] = {Item("&Alpha", 1), Item("Beta", 2), Item("&Apple", 3), Item("&Swap", 4), Item("Save", 5)};
  MenuPresenter p;
  p.SetBar(bar);
  const struct {
    uint32_t vk;
    int item;
  } keys[] = {{'F', 0}, {'H', 1}, {'X', 2}, {'E', -1}, {'A', -1}, {'1', 4}, {'V', 5}, {'Q', -1}, {0x0D, -1}};
  for (const auto& k : keys) EXPECT_EQ(p.BarItemForKey(k.vk), k.item) << static_cast<char>(k.vk);

  // Opened from the keyboard, the drop-down's first item is highlighted.
  ASSERT_EQ(p.OpenBarItem(0, 640, 500, true), Outcome::kOpen);
  EXPECT_EQ(p.Highlighted(0), 0);
  EXPECT_EQ(p.KeyDown(0x0D), Outcome::kChosen);
  EXPECT_EQ(p.ChosenId(), 1);
  // 'A' is shared by Alpha and Apple: each press highlights the next of them, and nothing is chosen.
  ASSERT_EQ(p.OpenBarItem(0, 640, 500), Outcome::kOpen);
  EXPECT_EQ(p.Highlighted(0), -1);
  EXPECT_EQ(p.KeyDown('A'), Outcome::kOpen);
  EXPECT_EQ(p.Highlighted(0), 0);
  EXPECT_EQ(p.KeyDown('A'), Outcome::kOpen);
  EXPECT_EQ(p.Highlighted(0), 2);
  EXPECT_EQ(p.KeyDown('A'), Outcome::kOpen);
  EXPECT_EQ(p.Highlighted(0), 0);
  EXPECT_EQ(p.KeyDown('B'), Outcome::kChosen);
  EXPECT_EQ(p.ChosenId(), 2);
  // Swap marks 'S'; Save only starts with it.
  ASSERT_EQ(p.OpenBarItem(0, 640, 500), Outcome::kOpen);
  EXPECT_EQ(p.KeyDown('S'), Outcome::kChosen);
  EXPECT_EQ(p.ChosenId(), 4);
}

// Moving to the next or the previous drop-down with the arrows highlights its first item, as opening it from the
// keyboard does, so that Return then chooses it.
TEST(MenuPresenter, ArrowsToAnotherDropDownHighlightItsFirstItem) {
  MenuModel bar;
  bar.menus.resize(3);
  bar.menus[0] = {Item("&Game", 0, 1), Item("&View", 0, 2)};
  bar.menus[1] = {Item("&Full screen", 1), Item("&Window", 2)};
  bar.menus[2] = {Item("&Normal", 5), Item("&Fast", 6)};
  for (uint32_t arrow : {0x27u, 0x25u}) {
    MenuPresenter p;
    p.SetBar(bar);
    ASSERT_EQ(p.OpenBarItem(0, 640, 500, true), Outcome::kOpen);
    EXPECT_EQ(p.KeyDown(arrow), Outcome::kOpen);
    EXPECT_EQ(p.Highlighted(0), 0) << arrow;
    EXPECT_EQ(p.KeyDown(0x0D), Outcome::kChosen) << arrow;
    EXPECT_EQ(p.ChosenId(), 5) << arrow;
  }
}

TEST(MenuPresenter, BarDropDownsFollowThePointerAndTheArrows) {
  MenuPresenter p;
  p.SetBar(Bar());
  ASSERT_EQ(p.BarHeight(), MenuPresenter::kBarHeight);
  ScreenRect file, help;
  ASSERT_TRUE(p.BarItemRect(0, file));
  ASSERT_TRUE(p.BarItemRect(1, help));
  EXPECT_EQ(p.BarItemAt(CentreX(file), 5), 0);
  EXPECT_EQ(p.BarItemAt(CentreX(file), MenuPresenter::kBarHeight), -1);  // below the strip
  // The drop-down hangs under its item.
  ASSERT_EQ(p.OpenBarItem(0, 640, 500), Outcome::kOpen);
  EXPECT_EQ(p.OpenRects()[0].x, file.x);
  EXPECT_EQ(p.OpenRects()[0].y, MenuPresenter::kBarHeight);
  // A press on another bar item moves there: Help has no drop-down and is chosen at once.
  EXPECT_EQ(p.MouseDown(CentreX(help), 5), Outcome::kChosen);
  EXPECT_EQ(p.ChosenId(), 20);
  // A second click on the open item closes it.
  ASSERT_EQ(p.OpenBarItem(0, 640, 500), Outcome::kOpen);
  EXPECT_EQ(p.MouseDown(CentreX(file), 5), Outcome::kCancelled);
  // No bar: nothing opens.
  p.SetBar(MenuModel{});
  EXPECT_EQ(p.BarHeight(), 0);
  EXPECT_EQ(p.OpenBarItem(0, 640, 500), Outcome::kCancelled);
}

TEST(MenuPresenter, DrawsItemsCheckedGrayedAndHighlighted) {
  constexpr int kW = 320, kH = 240;
  std::vector<uint8_t> px(kW * kH * 4, 0);
  MenuPresenter p;
  p.OpenPopup(Popup(), 20, 20, kW, kH);
  p.KeyDown(0x28);  // highlight Open
  p.DrawMenus(px.data(), kW * 4, kW, kH);
  auto at = [&](int x, int y) {
    const uint8_t* q = &px[(static_cast<size_t>(y) * kW + x) * 4];
    return static_cast<uint32_t>(q[2]) << 16 | q[1] << 8 | q[0];
  };
  const ScreenRect box = p.OpenRects()[0];
  EXPECT_EQ(at(box.x, box.y), 0x7A7A7Au);  // border
  EXPECT_EQ(at(0, 0), 0u);                 // outside: untouched
  EXPECT_EQ(at(box.x + box.width, box.y), 0u);
  const ScreenRect open = Rect(p, 0, 0), gray = Rect(p, 0, 2), checked = Rect(p, 0, 3), sep = Rect(p, 0, 1);
  EXPECT_EQ(at(open.x + 1, open.y + 1), 0x3874D8u);  // highlighted
  EXPECT_EQ(at(gray.x + 1, gray.y + 1), 0xF0F0F0u);  // plain face
  // Ink of each row, in its colour: the tick of the checked item is black; the gray item has no black ink; the
  // separator is a line.
  auto count = [&](const ScreenRect& r, uint32_t rgb, int x0, int x1) {
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x + x0; x < r.x + x1; ++x) n += at(x, y) == rgb;
    return n;
  };
  EXPECT_GT(count(checked, 0x000000, 0, 20), 5);
  EXPECT_EQ(count(gray, 0x000000, 0, gray.width), 0);
  EXPECT_GT(count(gray, 0x8D8D8D, 20, gray.width), 0);
  EXPECT_GT(count(sep, 0xC8C8C8, 0, sep.width), 10);
  // Text: the highlighted row carries white ink.
  EXPECT_GT(count(open, 0xFFFFFF, 20, open.width), 0);
}

// Opened from the keyboard, the access keys are underlined: Help's bar item gains one short line under its 'H'.
// Opened with the mouse, nothing is underlined.
TEST(MenuPresenter, AccessKeysAreUnderlinedWhenTheKeyboardOpenedTheMenu) {
  constexpr int kW = 320, kH = 240;
  auto blackPerRow = [&](bool fromKey) {
    std::vector<uint8_t> px(kW * kH * 4, 0);
    MenuPresenter p;
    p.SetBar(Bar());
    EXPECT_EQ(p.OpenBarItem(0, kW, kH, fromKey), Outcome::kOpen);
    p.DrawBar(px.data(), kW * 4, kW, kH);
    ScreenRect help;
    EXPECT_TRUE(p.BarItemRect(1, help));
    std::vector<int> rows(MenuPresenter::kBarHeight, 0);
    for (int y = 0; y < MenuPresenter::kBarHeight; ++y)
      for (int x = help.x; x < help.x + help.width; ++x) {
        const uint8_t* q = &px[(static_cast<size_t>(y) * kW + x) * 4];
        rows[static_cast<size_t>(y)] += q[0] == 0 && q[1] == 0 && q[2] == 0;
      }
    return rows;
  };
  const std::vector<int> keyboard = blackPerRow(true), mouse = blackPerRow(false);
  int changedRows = 0;
  for (size_t y = 0; y < keyboard.size(); ++y) {
    if (keyboard[y] == mouse[y]) continue;
    ++changedRows;
    EXPECT_GE(keyboard[y] - mouse[y], 4) << "row " << y;
  }
  EXPECT_EQ(changedRows, 1);
}

}  // namespace
