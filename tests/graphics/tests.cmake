# stb_image: an independent JPEG decoder to check the image-data pictures against.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(test_graphics PRIVATE PkgConfig::STB)
# libpng reads back the PNG files the engine writes (tests only).
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(test_graphics PRIVATE PkgConfig::LIBPNG)
