target_link_libraries(qvmake_lib PUBLIC PkgConfig::XXHASH)
