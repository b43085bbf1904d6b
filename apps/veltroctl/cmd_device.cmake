# Module commands: the shared --device option and the device libraries.
target_sources(veltroctl PRIVATE ${CMAKE_CURRENT_LIST_DIR}/deviceoption.cpp)
target_link_libraries(veltroctl PRIVATE veltro_device)
