# The font list and glyph rendering of platform/font.cpp: fontconfig and FreeType.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
target_link_libraries(qv_platform PUBLIC PkgConfig::FONTCONFIG PkgConfig::FREETYPE)
# The session bus look of platform/session_bus.cpp: libdbus's declarations only; the library itself is loaded at run
# time, the copy SDL loads.
pkg_check_modules(DBUS REQUIRED dbus-1)
target_include_directories(qv_platform PRIVATE ${DBUS_INCLUDE_DIRS})
target_link_libraries(qv_platform PUBLIC ${CMAKE_DL_LIBS})
