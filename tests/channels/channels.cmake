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
