# The map model, the map transfer base and the map files.
add_library(veltro_map STATIC
  ${CMAKE_CURRENT_LIST_DIR}/zraxis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrdevicemap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrheader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrmapmode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrmapobj.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrmaptransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrmaptransferfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrposition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrtabledata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrtabledataid.cpp
)
veltro_target_defaults(veltro_map)
target_link_libraries(veltro_map PUBLIC veltro_common Threads::Threads)
