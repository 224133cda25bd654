target_include_directories(bench_scene_change PRIVATE ${CMAKE_SOURCE_DIR})
