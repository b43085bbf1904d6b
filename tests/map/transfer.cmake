# Map builder, import, editor rules, device transfer and backups.
veltro_add_gtest(NAME map_transfer_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mapbuilder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mapeditorrules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vqmimport_test.cpp
  LIBS veltro_mapbuild)
target_include_directories(map_transfer_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
