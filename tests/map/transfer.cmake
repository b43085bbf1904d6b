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
