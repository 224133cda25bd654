# The usage line of `qvrun --help` names the README of the sources qvrun was built from.
set_source_files_properties(${CMAKE_SOURCE_DIR}/app/entry.cpp PROPERTIES
  COMPILE_DEFINITIONS "QV_README_PATH=\"${CMAKE_SOURCE_DIR}/README.md\"")
