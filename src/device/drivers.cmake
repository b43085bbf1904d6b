# Module drivers, device identities and discovery.
add_library(veltro_device STATIC
  ${CMAKE_CURRENT_LIST_DIR}/basedriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/do5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/do5base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/do5usbbase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/do5can.cpp
  ${CMAKE_CURRENT_LIST_DIR}/do5can2ndfuel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/do5canignition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/af2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dualaf2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deviceid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enumeratethread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devicemanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatcher.cpp)
veltro_target_defaults(veltro_device)
set_target_properties(veltro_device PROPERTIES AUTOMOC OFF)
target_link_libraries(veltro_device PUBLIC veltro_device_link veltro_common Threads::Threads)
