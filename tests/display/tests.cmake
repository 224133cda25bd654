# Tests on a real X server (Xvfb under scripts/test.sh): they open SDL windows and read the screen back with Xlib,
# and skip when no display can be opened, or fail when the run requires one (tests/support/display_required.h).
find_package(X11 REQUIRED)
target_link_libraries(test_display PRIVATE X11::X11 X11::Xfixes X11::Xtst ${CMAKE_DL_LIBS})
# The X error traps' test includes the X11 side of the SDL backend, whose header names SDL's types.
target_link_libraries(test_display PRIVATE PkgConfig::SDL2)
# One at a time: they share the server's pointer, focus and full-screen state (a warp in one moves another's cursor).
list(APPEND QV_TEST_PROPERTIES LABELS display RESOURCE_LOCK x_display)
