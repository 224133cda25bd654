# The sound benchmark measures against the bare decoders (and SDL's mixer, through platform/sdl); it makes its
# Ogg Vorbis and Opus files with the test encoders.
pkg_check_modules(BENCH_SOUND REQUIRED IMPORTED_TARGET vorbisenc vorbis vorbisfile ogg libopusenc opusfile)
target_sources(bench_sound_mix PRIVATE ${CMAKE_SOURCE_DIR}/tests/sound/encoders.cpp)
target_link_libraries(bench_sound_mix PRIVATE PkgConfig::BENCH_SOUND)
