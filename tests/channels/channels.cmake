veltro_add_gtest(NAME channel_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/channelmodel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/conversion_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/errorcode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/channeltable_test.cpp
  LIBS veltro_channels)
