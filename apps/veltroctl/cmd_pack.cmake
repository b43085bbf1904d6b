# Update files: the writer behind "pack".
target_link_libraries(veltroctl PRIVATE veltro_updatefile)
