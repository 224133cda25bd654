// Display tests skip where the run has no display to give them, and fail where it has one: scripts/test.sh sets
// QV_TEST_DISPLAY_REQUIRED=1 whenever it has a display (its own Xvfb with a window manager, or the one it was
// given), so a display test that cannot get its window, its screen or its window manager is a failure there,
// never a silent skip.
#pragma once

#include <gtest/gtest.h>

// Whether the run gives the display tests a display (QV_TEST_DISPLAY_REQUIRED=1).
bool DisplayRequired();

// Ends the test for what the display lacks: skipped, or failed when a display is required. In a test body or a
// fixture's SetUp, as GTEST_SKIP() is.
#define QV_DISPLAY_MISSING(why)                                                       \
  do {                                                                                \
    if (DisplayRequired()) GTEST_FAIL() << "the run requires a display, yet " << why; \
    GTEST_SKIP() << why;                                                              \
  } while (0)
