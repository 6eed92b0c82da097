# vx_add_tests(<Library> <sources...> [LIBS <libs...>] [PLAIN] [RESOURCE_LOCK <name>] [PRIVATE_NETWORK]
#              [PER_CASE | PER_CASE_SUITES <regex>])
# Builds <Library>Tests from the given sources and registers each test suite with ctest as
# "<Library>.<Suite>", its cases run in one process (see GTestSuites.cmake), so that
# `ctest -R '^<Library>\.'` runs one library's tests. PER_CASE registers every case on its own
# ("<Library>.<Suite>.<Test>"), PER_CASE_SUITES only those of the matching suites: for cases that
# cannot share a process, or long ones that should run beside each other.
# Test programs of our C++ libraries get the fatal-end guard, and above the foundation the platform
# layer's stack walker; PLAIN leaves both out (C libraries that link none of ours). Tests that
# share a RESOURCE_LOCK name (a sound server's devices, say) never run at the same time.
# PRIVATE_NETWORK: the program runs in a network namespace of its own (tests that use the engine's
# fixed UDP ports; see Platform/Base/testing/PrivateNetwork.cpp).
set(VX_FOUNDATION_LIBRARIES PlatformBase ESS Utils)
function(vx_add_tests library)
  cmake_parse_arguments(ARG "PLAIN;PER_CASE;PRIVATE_NETWORK" "RESOURCE_LOCK;PER_CASE_SUITES" "LIBS" ${ARGN})
  set(target ${library}Tests)
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_PRIVATE_NETWORK)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:PlatformBasePrivateNetwork>)
  endif()
  if(NOT ARG_PLAIN)
    # Generator expressions: the guards' folders may come after this library's.
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:PlatformBaseTestGuard>)
    if(NOT library IN_LIST VX_FOUNDATION_LIBRARIES)
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:PlatformWinImplStackTraces>)
      target_link_libraries(${target} PRIVATE PlatformWinImpl)
    endif()
  endif()
  target_link_libraries(${target} PRIVATE ${library} ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_PER_CASE)
    gtest_discover_tests(${target} TEST_PREFIX "${library}." DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                         DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${lock})
  else()
    vx_discover_test_suites(${target} TEST_PREFIX "${library}." TIMEOUT 120 PER_CASE_SUITES "${ARG_PER_CASE_SUITES}"
                            PROPERTIES ${lock})
  endif()
endfunction()

# vx_add_bench(<name> <sources...> [LIBS <libs...>] [SMOKE_FILTER <regex>]): a Google Benchmark
# program under bench/. In builds without sanitizers ctest also runs it once, briefly ("Bench.<name>",
# label "bench-smoke"), so that a benchmark that no longer runs fails there; SMOKE_FILTER picks the
# cases of that run where all of them would take too long. A case that reports an error fails it too.
function(vx_add_bench name)
  cmake_parse_arguments(ARG "" "SMOKE_FILTER" "LIBS" ${ARGN})
  # Errors carry stack traces as in the program.
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS} $<TARGET_OBJECTS:PlatformWinImplStackTraces>)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} PlatformWinImpl benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  if(NOT VX_SANITIZE)
    set(filter)
    if(ARG_SMOKE_FILTER)
      set(filter "--benchmark_filter=${ARG_SMOKE_FILTER}")
    endif()
    add_test(NAME Bench.${name} COMMAND ${name} --benchmark_min_time=0.001 ${filter})
    set_tests_properties(Bench.${name} PROPERTIES LABELS bench-smoke TIMEOUT 120
                         FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
  endif()
endfunction()

# vx_add_memcheck(<name> <Library> <gtest filter>): in builds without sanitizers ctest also runs the
# cases of <Library>Tests that the filter picks under valgrind's memcheck ("Memcheck.<name>", label
# "memcheck"): a jump on an uninitialised value, which the sanitizers do not see, fails it.
# cmake/valgrind/suppressions.txt names what is read so on purpose. Without valgrind the test fails
# to start. The codecs' tests that encode and decode at every rate use it.
function(vx_add_memcheck name library filter)
  if(VX_SANITIZE)
    return()
  endif()
  find_program(VX_VALGRIND valgrind)
  set(valgrind ${VX_VALGRIND})
  if(NOT VX_VALGRIND)
    set(valgrind valgrind)
  endif()
  add_test(NAME Memcheck.${name}
           COMMAND ${valgrind} --tool=memcheck --error-exitcode=1 --leak-check=no --quiet
                   --suppressions=${PROJECT_SOURCE_DIR}/cmake/valgrind/suppressions.txt
                   $<TARGET_FILE:${library}Tests> --gtest_filter=${filter})
  set_tests_properties(Memcheck.${name} PROPERTIES LABELS memcheck TIMEOUT 300)
endfunction()

# vx_add_fuzzer(<name> <sources...> [LIBS <libs...>] [COVERS <libs...>] [UNTRACED <files...>]
# [OWN_MAIN]): a libFuzzer target, built only with -DVX_BUILD_FUZZ=ON and clang (scripts/fuzz.sh
# builds and runs them). The libraries under test (COVERS, else the first of LIBS) and the target's
# own sources get the fuzzer's coverage. UNTRACED names files of those libraries (relative to the
# calling folder) that keep their edge coverage but whose integer comparisons are not traced:
# signal-processing loops compare sample values, never input bytes, and tracing every one of them
# costs more than the code under test. OWN_MAIN: the target has its own main, which starts the
# fuzzer (LLVMFuzzerRunDriver) on a thread of its choosing.
function(vx_add_fuzzer name)
  if(NOT VX_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_MAIN" "" "LIBS;COVERS;UNTRACED" ${ARGN})
  if(NOT ARG_COVERS)
    list(GET ARG_LIBS 0 ARG_COVERS)
  endif()
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  set(folders)
  foreach(library IN LISTS ARG_COVERS)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
    get_target_property(folder ${library} SOURCE_DIR)
    list(APPEND folders ${folder})
  endforeach()
  foreach(file IN LISTS ARG_UNTRACED)
    get_filename_component(file ${file} ABSOLUTE)
    set_property(SOURCE ${file} DIRECTORY ${folders} APPEND PROPERTY COMPILE_OPTIONS
                 -fno-sanitize-coverage=trace-cmp)
  endforeach()
  if(ARG_OWN_MAIN)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.fuzzer_no_main-x86_64.a
                    OUTPUT_VARIABLE fuzzer_no_main OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${fuzzer_no_main}")
      message(FATAL_ERROR "libFuzzer without main not found (${fuzzer_no_main})")
    endif()
    target_link_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${fuzzer_no_main}>")
  else()
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  set_property(GLOBAL APPEND PROPERTY VX_FUZZERS ${name})
endfunction()
