# The image decoders: PNG (libspng), JPEG (libjpeg 6b interface), WebP (libwebp).
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
target_link_libraries(qv_graphics PUBLIC PkgConfig::SPNG PkgConfig::JPEG PkgConfig::WEBP)
