# The built-in providers of the plug-in modules: zlib (VUZUD.DLL), Snappy (RAVIR.DLL), libjxl (VAROD.DLL),
# libvorbisfile (QVOGG.DLL), libopusfile (QVOPS.DLL) and FFmpeg (qvmov.dll).
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(SNAPPY REQUIRED IMPORTED_TARGET snappy)
pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)
pkg_check_modules(SOUND_DECODERS REQUIRED IMPORTED_TARGET vorbisfile opusfile)
target_link_libraries(qv_plugins PUBLIC PkgConfig::ZLIB PkgConfig::SNAPPY PkgConfig::JXL PkgConfig::SOUND_DECODERS)
# Debian's FFmpeg libraries for the movie module (qvmov.dll): only their headers at build time, the libraries are
# loaded at the first movie (plugins/ffmpeg_api.cpp). Tests and benchmarks that write or decode movies themselves
# link them.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
target_include_directories(qv_plugins PRIVATE ${FFMPEG_INCLUDE_DIRS})
target_link_libraries(qv_plugins PRIVATE ${CMAKE_DL_LIBS})
