# The movie benchmark makes its MPEG-2 stream with the test movie writer and measures against bare libavcodec.
target_sources(bench_movie_play PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/movie_writer.cpp)
target_link_libraries(bench_movie_play PRIVATE PkgConfig::FFMPEG)
