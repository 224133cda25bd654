// Window 0 of a game opened on the installed backend for the display tests, as start-up opens it.
#pragma once

// Makes the window records, gives window 0 a picture, client area and view of width x height, opens it titled
// `title` and shows it; its end at the test's end posts nothing. 1 when it opened.
int OpenTestGameWindow(int width, int height, const char* className, const char* title);
