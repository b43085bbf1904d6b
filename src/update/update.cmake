# Update files: the configuration catalogue, the setup and update file model,
# the reader and the writer (no device needed).
add_library(veltro_updatefile STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qvsitem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qvscatalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qvsfilesection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qvsdevicebuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qvsfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qvufile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qvufilewriter.cpp)
veltro_target_defaults(veltro_updatefile)
target_link_libraries(veltro_updatefile PUBLIC veltro_encoded veltro_common)

# Applying update files to a connected module: setup loader, firmware update
# loader and the texts of its display.
add_library(veltro_update STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qvsdirectory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qvsfileloader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qvufileloader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qvuloaddisplay.cpp)
veltro_target_defaults(veltro_update)
target_link_libraries(veltro_update PUBLIC veltro_updatefile veltro_filtercompare veltro_device)
