# Reshaping and importing maps, and the map editor's file and send rules:
# the model only, no device.
add_library(veltro_mapbuild STATIC
  ${CMAKE_CURRENT_LIST_DIR}/demoteselection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapeditorrules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vqmmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vqmtable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrmapbuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrmapimport.cpp
)
veltro_target_defaults(veltro_mapbuild)
target_link_libraries(veltro_mapbuild PUBLIC veltro_map veltro_common)
