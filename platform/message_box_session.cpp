/*
 * Every handler below copies the current look, changes it, and passes the copy to Changed, which
 * draws the picture again only when no answer came and a button's focus, hover or press state
 * moved. Hit tests always use the last drawn picture, so a redraw must follow every change to the
 * look. Answers come from MessageBoxAnswer, given the box and an action.
 */
#include "platform/message_box_session.h"

#include <utility>

namespace plat {

MessageBoxSession::MessageBoxSession(MessageBoxContent box, int maxWidth, int maxHeight)
    : box_(std::move(box)), maxWidth_(maxWidth), maxHeight_(maxHeight) {
  look_.focused = box_.defaultIndex;
  picture_ = DrawMessageBox(box_, maxWidth_, maxHeight_, look_);
}

int MessageBoxSession::Move(int x, int y) {
  const MessageBoxLook before = look_;
  look_.hot = MessageBoxButtonAt(picture_, x, y);
  return Changed(before, -1);
}

int MessageBoxSession::Leave() {
  const MessageBoxLook before = look_;
  look_.hot = -1;
  return Changed(before, -1);
}

int MessageBoxSession::Press(int x, int y) {
  const MessageBoxLook before = look_;
  look_.pressed = MessageBoxButtonAt(picture_, x, y);
  // Pressing a button also moves the focus to it, so a later Enter answers for that button.
  if (look_.pressed >= 0) look_.focused = look_.pressed;
  return Changed(before, -1);
}

int MessageBoxSession::Release(int x, int y) {
  const MessageBoxLook before = look_;
  const int at = MessageBoxButtonAt(picture_, x, y);
  // A click counts only when the release lands on the button that was pressed. The press is
  // cleared either way, so dragging off a button and letting go gives no answer.
  const int answer = at >= 0 && at == look_.pressed ? MessageBoxAnswer(box_, {MessageBoxAction::kClick, at}) : -1;
  look_.pressed = -1;
  return Changed(before, answer);
}

int MessageBoxSession::KeyDown(Key key, char letter) {
  const MessageBoxLook before = look_;
  const int count = static_cast<int>(box_.buttons.size());
  int answer = -1;
  switch (key) {
    case Key::kEnter: answer = MessageBoxAnswer(box_, {MessageBoxAction::kEnter, look_.focused}); break;
    case Key::kEscape: answer = MessageBoxAnswer(box_, {MessageBoxAction::kEscape}); break;
    case Key::kNext:
    case Key::kPrevious:
      // Adding count - 1 instead of subtracting 1 keeps the sum from going negative. With 3
      // buttons and focus 0, Previous gives (0 + 2) % 3 = 2, and Next from 2 gives 3 % 3 = 0.
      if (count > 0) look_.focused = (look_.focused + (key == Key::kPrevious ? count - 1 : 1)) % count;
      break;
    case Key::kLetter: answer = MessageBoxAnswer(box_, {MessageBoxAction::kAccessKey, 0, letter}); break;
  }
  return Changed(before, answer);
}

int MessageBoxSession::Close() { return MessageBoxAnswer(box_, {MessageBoxAction::kClose}); }

bool MessageBoxSession::TakeRedrawn() {
  const bool r = redrawn_;
  redrawn_ = false;
  return r;
}

int MessageBoxSession::Changed(const MessageBoxLook& before, int answer) {
  // Once an answer is found, the box is finished and its picture is not drawn again.
  if (answer == -1 && (look_.focused != before.focused || look_.hot != before.hot || look_.pressed != before.pressed)) {
    picture_ = DrawMessageBox(box_, maxWidth_, maxHeight_, look_);
    redrawn_ = true;
  }
  return answer;
}

}  // namespace plat
