# Tests of the map model, the map transfer base and the map files.
add_library(veltro_map_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/mapfixtures.cpp)
veltro_target_defaults(veltro_map_fixtures)
target_link_libraries(veltro_map_fixtures PUBLIC veltro_map)

veltro_add_gtest(NAME map_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/zrtabledata_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zrdevicemap_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zrmaptransferfile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/example_map_test.cpp
  LIBS veltro_map_fixtures)
target_compile_definitions(map_tests PRIVATE VELTRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# Regenerates examples/maps/example.lvm and the map file fuzzing seeds.
add_executable(map_examples ${CMAKE_CURRENT_LIST_DIR}/make_map_examples.cpp)
veltro_target_defaults(map_examples)
target_link_libraries(map_examples PRIVATE veltro_map_fixtures)

# The veltroctl map commands, end to end (veltroctl is a Qt program).
if(TARGET veltroctl)
  veltro_add_gtest(NAME map_cli_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/map_cli_test.cpp LIBS Qt6::Core)
  target_compile_definitions(map_cli_tests PRIVATE VELTRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                   VELTROCTL="$<TARGET_FILE:veltroctl>")
  add_dependencies(map_cli_tests veltroctl)
endif()
