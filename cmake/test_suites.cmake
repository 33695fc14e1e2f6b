# One ctest entry per GoogleTest suite of a test binary, where gtest_discover_tests makes one per
# test: the binary (large, with every test linked in) then starts once per suite instead of once
# per test. Every test still runs, and a failing entry's output names its failing tests.
# The suites are listed after each link, so a new test needs no CMake change.

function(quillet_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "")
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${target}> -D OUTPUT=${listed}
            -D TIMEOUT=${arg_TIMEOUT} -P ${CMAKE_SOURCE_DIR}/cmake/list_test_suites.cmake
    BYPRODUCTS ${listed}
    VERBATIM)
  file(WRITE ${include}
    "if(EXISTS \"${listed}\")\n"
    "  include(\"${listed}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
