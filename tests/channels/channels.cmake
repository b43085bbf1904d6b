# Channel model, tables and conversions; with the simulator, live values end
# to end over the virtual HID bus.
set(VELTRO_CHANNEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/channelmodel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conversion_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/errorcode_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channeltable_test.cpp)
set(VELTRO_CHANNEL_TEST_LIBS veltro_channels)
if(TARGET veltro_sim)
  list(APPEND VELTRO_CHANNEL_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/livesim_test.cpp)
  list(APPEND VELTRO_CHANNEL_TEST_LIBS veltro_sim)
endif()
veltro_add_gtest(NAME channel_tests SOURCES ${VELTRO_CHANNEL_TEST_SOURCES} LIBS ${VELTRO_CHANNEL_TEST_LIBS})
set_target_properties(channel_tests PROPERTIES AUTOMOC OFF)

# The live and device errors commands, run as a user runs them.
if(TARGET veltroctl AND TARGET veltro_sim)
  add_executable(channel_cli_tests ${CMAKE_CURRENT_LIST_DIR}/live_cli_test.cpp)
  veltro_target_defaults(channel_cli_tests)
  set_target_properties(channel_cli_tests PROPERTIES AUTOMOC OFF)
  target_link_libraries(channel_cli_tests PRIVATE veltro_sim veltro_test_common GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(channel_cli_tests PRIVATE VELTROCTL_PATH="$<TARGET_FILE:veltroctl>")
  add_dependencies(channel_cli_tests veltroctl)
  gtest_discover_tests(channel_cli_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
