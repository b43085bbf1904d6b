# The device link: shared utilities, HID transport (hidapi and the virtual
# HID bus), USB packet link and CAN link.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)

add_library(veltro_device_link STATIC
  ${CMAKE_CURRENT_LIST_DIR}/timeout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timerstat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fifo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/integerlist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidbackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidapibackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virtualhidbus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidreadthread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgnotify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notifyeventlist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usbreadthread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/can.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canreadthread.cpp
)
veltro_target_defaults(veltro_device_link)
set_target_properties(veltro_device_link PROPERTIES AUTOMOC OFF)
target_link_libraries(veltro_device_link PUBLIC veltro_common Threads::Threads PRIVATE PkgConfig::HIDAPI)
