// A game shipped as a screen saver (its appended block has a preview size) is started with the screen-saver
// switches: /p WINDOW (preview), /a (password), /c (settings), none (settings), /s (run).
#pragma once

#include <string>
#include <vector>

// The words are the game and its arguments. -1 when the case is handled and the program ends, 0 to start the game.
// There is no parent window to preview into on this system, so the preview ends at once.
int RunScreenSaverSwitches(const std::vector<std::string>& words);
