# The built-in providers of the plug-in modules: zlib (VUZUD.DLL), Snappy (RAVIR.DLL), libjxl (VAROD.DLL),
# libvorbisfile (QVOGG.DLL) and libopusfile (QVOPS.DLL).
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(SNAPPY REQUIRED IMPORTED_TARGET snappy)
pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)
pkg_check_modules(SOUND_DECODERS REQUIRED IMPORTED_TARGET vorbisfile opusfile)
target_link_libraries(qv_plugins PUBLIC PkgConfig::ZLIB PkgConfig::SNAPPY PkgConfig::JXL PkgConfig::SOUND_DECODERS)
