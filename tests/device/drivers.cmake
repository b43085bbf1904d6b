# Tests of the drivers, device identities and discovery, through the real
# link over the virtual HID bus.
set(VELTRO_DRIVER_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/driver_interface_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_replies_test.cpp)
set(VELTRO_DRIVER_TEST_LIBS veltro_device veltro_link_test_support)
if(TARGET veltro_sim)
  list(APPEND VELTRO_DRIVER_TEST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/driver_usb_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/driver_can_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/discovery_test.cpp)
  list(APPEND VELTRO_DRIVER_TEST_LIBS veltro_sim)
endif()
veltro_add_gtest(NAME driver_tests SOURCES ${VELTRO_DRIVER_TEST_SOURCES} LIBS ${VELTRO_DRIVER_TEST_LIBS})
set_target_properties(driver_tests PROPERTIES AUTOMOC OFF)

# The command-line tool against the simulator program.
if(TARGET veltroctl AND TARGET veltro-sim)
  add_test(NAME veltroctl_devices_against_sim
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/veltroctl_devices_test.sh $<TARGET_FILE:veltro-sim> $<TARGET_FILE:veltroctl>)
  set_tests_properties(veltroctl_devices_against_sim PROPERTIES TIMEOUT 60)
endif()
