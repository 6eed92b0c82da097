# Compiler flags shared by every target of the project.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra -g)

# The default BFD linker spends seconds on each of the many large test programs with debug
# information; lld links the same output in half the time.
find_program(VX_LLD ld.lld)
if(VX_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VX_HAS_FUSE_LD_LLD)
  if(VX_HAS_FUSE_LD_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
if(VX_WERROR)
  add_compile_options(-Werror)
endif()
# g++ 12 at -O3 reports impossible overlapping copies inside std::string's operator+ (a known false
# positive of that compiler); only the Release build optimises that far.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release>:-Wno-restrict>)
endif()

# boost.asio's coroutine support does not build with g++ 12 in C++20 mode.
add_compile_definitions(BOOST_ASIO_DISABLE_CO_AWAIT)

# VX_SANITIZE=thread builds with ThreadSanitizer instead (boost.asio's fences only draw a warning).
if(VX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-error=tsan)
  add_link_options(-fsanitize=thread)
elseif(VX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VX_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VX_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Sanitizers everywhere; the coverage that steers the fuzzer only in the libraries that the fuzz
  # targets test (vx_add_fuzzer), as libFuzzer's bookkeeping of every covered edge of every run took
  # more time than the code under test. Only fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
