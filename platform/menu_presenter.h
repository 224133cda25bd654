// Menus drawn by the program itself, for window systems that have none: a window's menu bar strip, its drop-downs
// and the scripts' pop-up menu, laid out and drawn with the font source (platform/font.h) into B, G, R, A pixels,
// and driven by mouse and keys. Backends own one presenter per window and run a menu loop with it: while a menu is
// open every input goes to it, and the loop ends with a chosen item or with nothing chosen.
//
// Coordinates are those of the window's drawing area: the bar strip (when there is one) takes rows 0 to
// BarHeight() - 1, and the client area lies below it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/menu_model.h"
#include "platform/window.h"

namespace plat {

class MenuPresenter {
 public:
  // Sizes in pixels.
  static constexpr int kTextPixels = 13;
  static constexpr int kBarHeight = 20;
  static constexpr int kItemHeight = 20;
  static constexpr int kSeparatorHeight = 8;

  enum class Outcome { kOpen, kChosen, kCancelled };

  // The bar (a model without items: none). Closes any open menu.
  void SetBar(const MenuModel& bar);
  bool HasBar() const { return !bar_.menus.empty() && !bar_.menus[0].empty(); }
  int BarHeight() const { return HasBar() ? kBarHeight : 0; }
  const MenuModel& Bar() const { return bar_; }

  // Opens the top menu of `popup` with its top-left corner at (x, y), kept inside an area of areaW x areaH.
  void OpenPopup(const MenuModel& popup, int x, int y, int areaW, int areaH);
  // Opens the drop-down of bar item `index` (an item without one is chosen at once); the area is as above. Opened
  // from the keyboard, its first item is highlighted so that the arrows and Enter go on from there.
  Outcome OpenBarItem(int index, int areaW, int areaH, bool fromKey = false);
  // Whether a menu loop runs (a pop-up or a drop-down is open).
  bool Active() const { return active_; }
  // The item of the last loop that ended with kChosen.
  int64_t ChosenId() const { return chosenId_; }

  // Input while the loop runs. Keys are virtual-key codes.
  Outcome MouseMove(int x, int y);
  Outcome MouseDown(int x, int y);
  Outcome MouseUp(int x, int y);
  Outcome KeyDown(uint32_t vk);
  // Ends the loop with nothing chosen.
  void Cancel();

  // The bar item whose access key ('&' in its text) is the key `vk` (a letter or a digit), or -1.
  int BarItemForKey(uint32_t vk) const;

  // The bar item at (x, y) of the strip, or -1.
  int BarItemAt(int x, int y) const;
  // Where bar item `index` lies; false when there is none.
  bool BarItemRect(int index, ScreenRect& r) const;
  // Where item `index` of the open menu at depth `level` (0 = the pop-up or drop-down) lies.
  bool ItemRect(int level, int index, ScreenRect& r) const;
  // The open menus' rectangles, outermost first.
  std::vector<ScreenRect> OpenRects() const;
  // The item highlighted in the open menu at `level`, or -1.
  int Highlighted(int level) const;
  int OpenDepth() const { return static_cast<int>(stack_.size()); }

  // Draws the bar strip into rows 0 .. BarHeight() - 1 of a picture of `width` pixels.
  void DrawBar(uint8_t* bgra, int pitch, int width, int height);
  // Draws the open menus over a picture of width x height (clipped to it) whose top-left pixel is the point
  // (originX, originY) of the area.
  void DrawMenus(uint8_t* bgra, int pitch, int width, int height, int originX = 0, int originY = 0);

 private:
  struct Open {
    int menu = 0;
    ScreenRect box;
    std::vector<ScreenRect> items;  // in area coordinates
    int hot = -1;
  };

  const std::vector<MenuModelItem>* Items(int menu) const;
  void PushMenu(int menu, int x, int y, int alignRightEdge);
  void CloseFrom(size_t level);
  bool Selectable(const MenuModelItem& item) const { return !item.separator; }
  void MoveHot(int step);
  Outcome ChooseByKey(uint32_t vk);
  Outcome Choose(const MenuModelItem& item, size_t level);
  Outcome Finish(Outcome o, int64_t id = 0);
  void OpenSubmenuOfHot(size_t level);
  int TextWidth(const std::string& utf8) const;
  void LayoutBar();
  void DrawMenu(const Open& o, uint8_t* bgra, int pitch, int width, int height);

  MenuModel bar_;
  MenuModel popup_;
  std::vector<ScreenRect> barItems_;
  int barHot_ = -1;  // the bar item whose drop-down is open
  std::vector<Open> stack_;
  bool active_ = false;
  bool fromBar_ = false;
  bool keyboard_ = false;  // opened from the keyboard: the access keys are underlined
  int areaW_ = 0, areaH_ = 0;
  int64_t chosenId_ = 0;
};

// One input of a menu loop, in the drawing area's coordinates.
struct MenuLoopInput {
  enum Kind { kMove, kDown, kUp, kKey } kind = kMove;
  int x = 0, y = 0;
  uint32_t vk = 0;
};
// Feeds one input to the presenter.
MenuPresenter::Outcome FeedMenuInput(MenuPresenter& presenter, const MenuLoopInput& input);

}  // namespace plat
