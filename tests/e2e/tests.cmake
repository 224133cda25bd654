# The end-to-end test runs the sample game, which must be built first.
add_dependencies(test_e2e demo_game)
