// Window 0 of a game opened on the installed backend for the display tests, as start-up opens it.
#pragma once

#include <string>

// Makes the window records, gives window 0 a picture, client area and view of width x height, opens it titled
// `title` and shows it; its end at the test's end posts nothing. 1 when it opened.
int OpenTestGameWindow(int width, int height, const char* className, const char* title);

// Installs the SDL backend for a display test on the 1280 x 720 screen the tests are written for, with dialogs kept
// off the terminal and no window left from a test before. False, with the reason in `why`, when there is no such
// screen (the test is then skipped).
bool InstallDisplayTestBackend(std::string& why);
