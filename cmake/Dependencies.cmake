# Debian libraries as IMPORTED targets; their headers are system headers, so -Werror ignores them.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS regex filesystem date_time system stacktrace_backtrace)
find_package(fmt REQUIRED)
find_package(msgpack REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Qt5 REQUIRED COMPONENTS Core)
# ThreadSanitizer builds: every program that links Qt gets its locks made visible to the sanitizer.
if(VX_SANITIZE STREQUAL "thread")
  add_library(VxTsanQtLocks STATIC ${PROJECT_SOURCE_DIR}/cmake/tsan/QtLocksForThreadSanitizer.cpp)
  target_include_directories(VxTsanQtLocks SYSTEM PRIVATE $<TARGET_PROPERTY:Qt5::Core,INTERFACE_INCLUDE_DIRECTORIES>)
  set_target_properties(VxTsanQtLocks PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(VxTsanQtLocks PRIVATE ${CMAKE_DL_LIBS})
  set_property(TARGET Qt5::Core APPEND PROPERTY INTERFACE_LINK_LIBRARIES
               "$<LINK_LIBRARY:WHOLE_ARCHIVE,VxTsanQtLocks>")
endif()
find_package(GTest REQUIRED)
find_package(ZLIB REQUIRED)  # CRC-32
if(VX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  find_package(spdlog REQUIRED)  # the logging benchmark's peer
  pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)  # the SBACP transform benchmark's peer
endif()

pkg_check_modules(OPUS IMPORTED_TARGET opus)
pkg_check_modules(SPEEX IMPORTED_TARGET speex)
pkg_check_modules(SPEEXDSP IMPORTED_TARGET speexdsp)
pkg_check_modules(SPANDSP IMPORTED_TARGET spandsp)
pkg_check_modules(MPG123 IMPORTED_TARGET libmpg123)
pkg_check_modules(PULSE IMPORTED_TARGET libpulse libpulse-simple)

find_path(GSM_INCLUDE_DIR gsm.h PATH_SUFFIXES gsm)
find_library(GSM_LIBRARY gsm)
if(GSM_INCLUDE_DIR AND GSM_LIBRARY AND NOT TARGET Gsm::gsm)
  add_library(Gsm::gsm UNKNOWN IMPORTED)
  set_target_properties(Gsm::gsm PROPERTIES IMPORTED_LOCATION ${GSM_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${GSM_INCLUDE_DIR})
endif()

# WebRTC (AEC3, iLBC) as one static library; its headers must stay system headers.
# Its random and digest helpers need OpenSSL's crypto library, which lld does not find by itself.
find_package(absl QUIET)
find_package(OpenSSL QUIET COMPONENTS Crypto)
set(TGOWT_LIBRARY /usr/lib/x86_64-linux-gnu/libtg_owt.a)
if(absl_FOUND AND EXISTS ${TGOWT_LIBRARY} AND NOT TARGET TgOwt::tgowt)
  add_library(TgOwt::tgowt STATIC IMPORTED)
  set_target_properties(TgOwt::tgowt PROPERTIES
    IMPORTED_LOCATION ${TGOWT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES /usr/include/tg_owt
    INTERFACE_COMPILE_DEFINITIONS "WEBRTC_POSIX;WEBRTC_LINUX;WEBRTC_APM_DEBUG_DUMP=0"
    INTERFACE_LINK_LIBRARIES "absl::strings;absl::optional;absl::synchronization;Threads::Threads")
  if(OpenSSL_FOUND)
    set_property(TARGET TgOwt::tgowt APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
  endif()
endif()
