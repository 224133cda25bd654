# The sound tests encode their own Ogg Vorbis and Opus files, and decode them directly for reference.
pkg_check_modules(SOUND_ENCODERS REQUIRED IMPORTED_TARGET vorbisenc vorbis vorbisfile ogg libopusenc opusfile)
target_link_libraries(test_sound PRIVATE PkgConfig::SOUND_ENCODERS)
