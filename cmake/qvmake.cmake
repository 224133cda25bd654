target_link_libraries(qvmake_lib PUBLIC PkgConfig::XXHASH)
# Compressed pack entries are written with zlib.
if(NOT TARGET PkgConfig::ZLIB)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
endif()
target_link_libraries(qvmake_lib PUBLIC PkgConfig::ZLIB)
