# vx_discover_test_suites(<target> TEST_PREFIX <prefix> [TIMEOUT <s>] [DISCOVERY_TIMEOUT <s>]
#                         [PER_CASE_SUITES <regex>] [PROPERTIES <properties...>])
# Registers one ctest test per GoogleTest suite of <target> ("<prefix><Suite>", parameterised ones
# "<prefix><Instance>/<Suite>"), each running its cases in one process: a sanitizer build's test
# process takes a few tenths of a second just to start and end, which per case was most of the
# suite's time. The list is read at ctest time, as gtest_discover_tests' PRE_TEST mode does.
# TIMEOUT is per case (the suite's is scaled by its number of cases). Suites whose names match
# PER_CASE_SUITES are registered per case ("<prefix><Suite>.<Case>"). A suite counts as skipped only
# when none of its cases ran; the output names every failing case.
set(VX_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestSuitesAddTests.cmake)
function(vx_discover_test_suites target)
  cmake_parse_arguments(ARG "" "TEST_PREFIX;TIMEOUT;DISCOVERY_TIMEOUT;PER_CASE_SUITES" "PROPERTIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_DISCOVERY_TIMEOUT)
    set(ARG_DISCOVERY_TIMEOUT 60)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(tests_file "${base}_tests.cmake")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${tests_file}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"${VX_GTEST_SUITES_SCRIPT}\")\n"
    "    include(\"${VX_GTEST_SUITES_SCRIPT}\")\n"
    "    vx_add_test_suites(\n"
    "      EXECUTABLE [==[$<TARGET_FILE:${target}>]==]\n"
    "      WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      PREFIX [==[${ARG_TEST_PREFIX}]==]\n"
    "      TIMEOUT [==[${ARG_TIMEOUT}]==]\n"
    "      DISCOVERY_TIMEOUT [==[${ARG_DISCOVERY_TIMEOUT}]==]\n"
    "      PER_CASE_SUITES [==[${ARG_PER_CASE_SUITES}]==]\n"
    "      PROPERTIES [==[${ARG_PROPERTIES}]==]\n"
    "      OUTPUT [==[${tests_file}]==])\n"
    "  endif()\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
