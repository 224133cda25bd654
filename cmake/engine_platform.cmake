# The font list and glyph rendering of platform/font.cpp: fontconfig and FreeType.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(qv_platform PUBLIC PkgConfig::FONTCONFIG PkgConfig::FREETYPE)
