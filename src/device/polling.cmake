# Device error log and the polling threads that keep channel values current.
add_library(veltro_device_polling STATIC
  ${CMAKE_CURRENT_LIST_DIR}/do5errorcode.cpp)
veltro_target_defaults(veltro_device_polling)
target_link_libraries(veltro_device_polling PUBLIC veltro_common)
