# The polling threads that keep channel values current, and the module's
# error log. The threads write into the channel model and the channel
# device's fields; they use nothing of the channel devices' own code.
add_library(veltro_device_polling STATIC
  ${CMAKE_CURRENT_LIST_DIR}/updatethread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/do5thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statusframethread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/af2thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dualaf2thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/do5errorcode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/do5errorcodemanager.cpp)
veltro_target_defaults(veltro_device_polling)
target_link_libraries(veltro_device_polling PUBLIC veltro_channel_model veltro_device veltro_common Threads::Threads)
