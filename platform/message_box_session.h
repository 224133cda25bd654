// A message box being answered, whatever window shows it: the player's pointer and keys, in the box's own
// coordinates, change how its buttons look (the picture is drawn again) and at last give the answer.
#pragma once

#include "platform/message_box.h"
#include "platform/message_box_draw.h"

namespace plat {

class MessageBoxSession {
 public:
  // The box laid out for a screen area of maxWidth x maxHeight (DrawMessageBox), Enter on its default button.
  MessageBoxSession(MessageBoxContent box, int maxWidth, int maxHeight);

  const MessageBoxContent& Box() const { return box_; }
  const MessageBoxPicture& Picture() const { return picture_; }

  // The keys a box answers to: Enter (also Space), Escape, the focus to the next or previous button (Tab and the
  // arrows), and a letter that may press a button.
  enum class Key { kEnter, kEscape, kNext, kPrevious, kLetter };
  // Each returns the answer, or -1 while there is none.
  int Move(int x, int y);
  int Leave();
  int Press(int x, int y);    // the left button goes down
  int Release(int x, int y);  // and up: a click when on the button it went down on
  int KeyDown(Key key, char letter = 0);
  int Close();  // the window's close box
  // Whether the picture was drawn again since the last call (it is to be shown again).
  bool TakeRedrawn();

 private:
  int Changed(const MessageBoxLook& before, int answer);

  MessageBoxContent box_;
  int maxWidth_, maxHeight_;
  MessageBoxLook look_;
  MessageBoxPicture picture_;
  bool redrawn_ = true;
};

}  // namespace plat
