# pixman is the reference of this benchmark only; the engine never links it.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(bench_cg_resize PRIVATE PkgConfig::PIXMAN)
