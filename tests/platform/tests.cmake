# The SDL event translation is tested on SDL's own event records.
target_link_libraries(test_platform PRIVATE PkgConfig::SDL2)
