# The end-to-end test runs the sample game, which must be built first.
add_dependencies(test_e2e demo_game)
# The private X server's window manager is waited for through Xlib.
find_package(X11 REQUIRED)
target_link_libraries(test_e2e PRIVATE X11::X11)
