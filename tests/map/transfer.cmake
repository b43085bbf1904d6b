# Map builder, import, editor rules, device transfer and backups.
veltro_add_gtest(NAME map_transfer_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mapbuilder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mapeditorrules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vqmimport_test.cpp
  LIBS veltro_mapbuild)
target_include_directories(map_transfer_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The device transfer and backups need the drivers and the simulator.
if(TARGET veltro_sim)
  target_sources(map_transfer_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mapbackup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transferdevice_test.cpp)
  target_link_libraries(map_transfer_tests PRIVATE veltro_maptransfer veltro_sim)
endif()
set_target_properties(map_transfer_tests PROPERTIES AUTOMOC OFF)

# The device get / send commands and map convert of older maps, through the
# veltroctl program.
if(TARGET veltroctl AND TARGET veltro_sim)
  veltro_add_gtest(NAME map_transfer_cli_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/devicemap_cli_test.cpp
    LIBS veltro_maptransfer veltro_sim veltro_test_common)
  set_target_properties(map_transfer_cli_tests PROPERTIES AUTOMOC OFF)
  target_compile_definitions(map_transfer_cli_tests PRIVATE
    VELTROCTL_PATH="$<TARGET_FILE:veltroctl>"
    VQM_SAMPLE="${PROJECT_SOURCE_DIR}/fuzz/corpus/vqmimport/two-cylinders-per-cylinder.vqm")
  add_dependencies(map_transfer_cli_tests veltroctl)
endif()
