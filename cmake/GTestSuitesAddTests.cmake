# Run by ctest (see GTestSuites.cmake): lists a GoogleTest program's cases and writes one add_test
# per suite, or per case for the suites that match PER_CASE_SUITES.

# Only when every case of the suite skipped: gtest's summary then passes none and lists the skipped
# ones last. A failure lists itself after them, so the pattern no longer reaches the end.
string(CONCAT vx_all_skipped_regex
  "\\[  PASSED  \\] 0 tests\\.\n"
  "\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n"
  "(\\[  SKIPPED \\] [^\n]*\n)*$")
set(vx_one_skipped_regex "\\[  SKIPPED \\]")

function(vx_add_test_suites)
  cmake_parse_arguments(ARG "" "EXECUTABLE;WORKING_DIRECTORY;PREFIX;TIMEOUT;DISCOVERY_TIMEOUT;PER_CASE_SUITES;OUTPUT" "PROPERTIES" ${ARGN})
  execute_process(COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}" TIMEOUT ${ARG_DISCOVERY_TIMEOUT}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${ARG_EXECUTABLE} failed (${result}):\n${listing}")
  endif()
  # Only the names matter; parameter values after '#' may hold list syntax.
  string(REGEX REPLACE "[][;\\\\]" "_" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")

  set(suites)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite})
    elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)( +#.*)?$" AND suite)
      list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(script "")
  foreach(suite IN LISTS suites)
    list(LENGTH cases_${suite} count)
    if(count EQUAL 0)
      continue()
    endif()
    set(disabled FALSE)
    if(suite MATCHES "(^|/)DISABLED_")
      set(disabled TRUE)
    endif()
    if(ARG_PER_CASE_SUITES AND suite MATCHES "${ARG_PER_CASE_SUITES}")
      foreach(case IN LISTS cases_${suite})
        _vx_write_test("${ARG_PREFIX}${suite}.${case}" "${suite}.${case}" ${ARG_TIMEOUT} "${vx_one_skipped_regex}" ${disabled})
      endforeach()
    else()
      math(EXPR timeout "${ARG_TIMEOUT} * ${count}")
      math(EXPR cap "${ARG_TIMEOUT} * 5")
      if(timeout GREATER cap)
        set(timeout ${cap})
      endif()
      _vx_write_test("${ARG_PREFIX}${suite}" "${suite}.*" ${timeout} "${vx_all_skipped_regex}" ${disabled})
    endif()
  endforeach()
  file(WRITE "${ARG_OUTPUT}" "${script}")
endfunction()

function(_vx_write_test name filter timeout skip_regex disabled)
  string(APPEND script "add_test([==[${name}]==] [==[${ARG_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
                       "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]"
                       " TIMEOUT ${timeout} SKIP_REGULAR_EXPRESSION [==[${skip_regex}]==]")
  if(disabled)
    string(APPEND script " DISABLED TRUE")
  endif()
  foreach(property IN LISTS ARG_PROPERTIES)
    string(APPEND script " [==[${property}]==]")
  endforeach()
  string(APPEND script ")\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()
