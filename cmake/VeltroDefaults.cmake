# Compiler settings shared by every target of the project.

if(VELTRO_SANITIZE AND VELTRO_SANITIZE_THREAD)
  message(FATAL_ERROR "VELTRO_SANITIZE and VELTRO_SANITIZE_THREAD exclude each other")
endif()

if(VELTRO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VELTRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VELTRO_SANITIZE_THREAD)
  # -O1 keeps the instrumented simulator tests quick; frame pointers keep the
  # reports' stacks whole.
  add_compile_options(-fsanitize=thread -O1 -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings are errors in the project's own code; call this on every target
# we build from our sources.
function(veltro_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # When optimising, GCC 12 reports overlapping copies inside std::string's
  # operator+ ("literal" + string) and overflows inside std::vector::resize;
  # both are known compiler faults, not faults of the code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow)
  endif()
endfunction()

function(veltro_add_optional_subdirectory dir)
  get_filename_component(abs ${dir} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  if(EXISTS ${abs}/CMakeLists.txt)
    add_subdirectory(${abs})
  endif()
endfunction()

# gtest_discover_tests for every folder, also for test binaries that are not
# made with veltro_add_gtest.
include(GoogleTest)

# Adds a GoogleTest executable and registers its tests with CTest, each
# labelled with the executable's name (ctest -L link_tests).
#   veltro_add_gtest(NAME name SOURCES ... LIBS ...)
function(veltro_add_gtest)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  veltro_target_defaults(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${ARG_NAME})
endfunction()
