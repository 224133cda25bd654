# pixman is the reference of the compositor benchmark only; the engine never links it.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(bench_compositor_scene PRIVATE PkgConfig::PIXMAN)
