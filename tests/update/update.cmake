veltro_add_gtest(NAME update_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dataencoder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zrfilefilter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qvscatalogue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qvufile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qvsfileloader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qvufileloader_test.cpp
  LIBS veltro_update veltro_sim)
