# The check reads the objects of the engine's libraries (and of qvmake's, which the tests link too) with objdump;
# its fixture is compiled as the engine is, never linked.
set(QV_CHECKED_TARGETS ${QV_ENGINE_TARGETS})
if(TARGET qvmake_lib)
  list(APPEND QV_CHECKED_TARGETS qvmake_lib)
endif()
string(JOIN "," QV_CHECKED_TARGET_LIST ${QV_CHECKED_TARGETS})
add_library(start_values_fixture OBJECT ${CMAKE_CURRENT_LIST_DIR}/fixtures/globals.cpp)
target_include_directories(start_values_fixture PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(test_start_values PRIVATE
  QV_START_VALUES_FIXTURE="$<TARGET_OBJECTS:start_values_fixture>"
  QV_START_VALUES_TARGETS="${QV_CHECKED_TARGET_LIST}")
add_dependencies(test_start_values start_values_fixture)
