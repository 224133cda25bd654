# The built-in providers of the plug-in modules: zlib (VUZUD.DLL) and Snappy (RAVIR.DLL).
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(SNAPPY REQUIRED IMPORTED_TARGET snappy)
target_link_libraries(qvengine PUBLIC PkgConfig::ZLIB PkgConfig::SNAPPY)
