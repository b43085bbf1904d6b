# Update files: the writer behind "pack", the loaders behind "update".
target_link_libraries(veltroctl PRIVATE veltro_updatefile veltro_update)
