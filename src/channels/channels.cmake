# Live data channels. The channel model has no dependencies, so the polling
# threads (src/device/polling.cmake) build on it; the channel devices and the
# manager build on the polling threads and the drivers.
add_library(veltro_channel_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/rawchannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swchannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flagchannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swchanzr5base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swchanaf2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swchandualaf2.cpp)
veltro_target_defaults(veltro_channel_model)
target_link_libraries(veltro_channel_model PUBLIC veltro_common)

add_library(veltro_channels STATIC
  ${CMAKE_CURRENT_LIST_DIR}/channeldevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channeldevicedo5base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channeldevicedo5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channeldevicelfc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channeldeviceaf2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channeldevicedualaf2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channelmanager.cpp)
veltro_target_defaults(veltro_channels)
target_link_libraries(veltro_channels PUBLIC veltro_channel_model veltro_device_polling veltro_device)
