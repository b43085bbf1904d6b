# device get / send, and the .qvm and .vqm input of map convert: the map
# builder, import, device transfer and backups.
target_link_libraries(veltroctl PRIVATE veltro_maptransfer veltro_mapbuild)
