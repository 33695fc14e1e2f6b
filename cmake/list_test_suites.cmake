# Run by quillet_add_test_suites after a test binary links: writes OUTPUT, the ctest entries of
# EXECUTABLE's suites, each running that suite alone with TIMEOUT seconds for the whole suite.

execute_process(COMMAND ${EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

# A suite's line starts in the first column ("Suite." or "Prefix/Suite.", perhaps followed by a
# comment); its tests' lines are indented under it.
string(REGEX MATCHALL "(^|\n)[^ \n][^\n]*" lines "${listing}")
set(entries "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^([^ .]+)\\.")
    set(suite ${CMAKE_MATCH_1})
    string(APPEND entries
      "add_test([==[${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TIMEOUT})\n")
  endif()
endforeach()
if(entries STREQUAL "")
  message(FATAL_ERROR "${EXECUTABLE} lists no test suite:\n${listing}")
endif()
file(WRITE ${OUTPUT} "${entries}")
