# The idle benchmark runs the engine and the sample game as child processes.
target_compile_definitions(bench_idle PRIVATE QV_QVRUN_BINARY="$<TARGET_FILE:qvrun>"
                                              QV_DEMO_GAME="${CMAKE_BINARY_DIR}/samples/demo/game_title"
                                              QV_DEMO_THREADED_GAME="${CMAKE_BINARY_DIR}/samples/demo/game_title_threaded")
target_include_directories(bench_idle PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(bench_idle qvrun demo_game)
