# The start-up benchmark runs the engine, the sample game and a trivial SDL program as child processes.
add_executable(bench_startup_reference ${CMAKE_CURRENT_SOURCE_DIR}/startup_reference/main.cpp)
target_link_libraries(bench_startup_reference PRIVATE PkgConfig::SDL2)
target_compile_definitions(bench_startup PRIVATE QV_QVRUN_BINARY="$<TARGET_FILE:qvrun>"
                                                 QV_DEMO_GAME="${CMAKE_BINARY_DIR}/samples/demo/game_title"
                                                 QV_STARTUP_REFERENCE="$<TARGET_FILE:bench_startup_reference>")
target_include_directories(bench_startup PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(bench_startup qvrun demo_game bench_startup_reference)
