# Tests of the device link, over the virtual HID bus.

# The temporary bus folder and the device-side test module, shared with the
# link benchmark and any other test that needs a module on the bus.
add_library(veltro_link_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/busfixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/testmodule.cpp
)
veltro_target_defaults(veltro_link_test_support)
set_target_properties(veltro_link_test_support PROPERTIES AUTOMOC OFF)
target_include_directories(veltro_link_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(veltro_link_test_support PUBLIC veltro_device_link veltro_vhid_device)

veltro_add_gtest(NAME link_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/link_utilities_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_hid_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_usb_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/link_can_test.cpp
  LIBS veltro_link_test_support
)
