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

# Whole maps to and from modules and files, and the automatic backups.
add_library(veltro_maptransfer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mapbackup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrmapmanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrmaptransferdevice.cpp
)
veltro_target_defaults(veltro_maptransfer)
target_link_libraries(veltro_maptransfer PUBLIC veltro_mapbuild veltro_map veltro_device veltro_common)
