veltro_add_gtest(NAME update_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/byteswidth_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dataencoder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zrfilefilter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qvscatalogue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qvufile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qvsfileloader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qvufileloader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zrfilefiltercompare_test.cpp
  LIBS veltro_update veltro_sim)

# The pack and update commands, run as a user runs them.
if(TARGET veltroctl)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(update_pack_tests ${CMAKE_CURRENT_LIST_DIR}/pack_cli_test.cpp)
  veltro_target_defaults(update_pack_tests)
  target_link_libraries(update_pack_tests PRIVATE veltro_updatefile veltro_sim GTest::gtest GTest::gtest_main)
  target_compile_definitions(update_pack_tests PRIVATE VELTROCTL_PATH="$<TARGET_FILE:veltroctl>")
  add_dependencies(update_pack_tests veltroctl)
  gtest_discover_tests(update_pack_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
