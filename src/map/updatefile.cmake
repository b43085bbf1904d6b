# The scrambled stream of update files and their device filters.
add_library(veltro_encoded STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dataencoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encodedfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zrfilefilter.cpp)
veltro_target_defaults(veltro_encoded)
target_link_libraries(veltro_encoded PUBLIC veltro_common)

# The comparison of a filter with a connected module.
add_library(veltro_filtercompare STATIC ${CMAKE_CURRENT_LIST_DIR}/zrfilefiltercompare.cpp)
veltro_target_defaults(veltro_filtercompare)
target_link_libraries(veltro_filtercompare PUBLIC veltro_encoded veltro_device)
