# device get / send, and the .qvm and .vqm input of map convert: the map
# builder, import, device transfer and backups.
target_link_libraries(veltroctl PRIVATE veltro_maptransfer veltro_mapbuild)
# The default backup folder is the desktop application's: the application
# folder rule of the shell's Qt Core part. A build without the desktop parts
# does not add the shell, so it is added here for veltroctl alone.
if(NOT TARGET veltro_shell_core)
  add_subdirectory(${PROJECT_SOURCE_DIR}/src/shell/core ${PROJECT_BINARY_DIR}/src/shell/core)
endif()
target_link_libraries(veltroctl PRIVATE veltro_shell_core)
