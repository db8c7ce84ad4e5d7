# On Linux, the Windows program, the Wine helper and the Windows tests are a second CMake build of
# this same tree, with the MinGW-w64 toolchain, under build/windows; make build runs it after the
# host build. This file is the one place that knows where that build puts its programs: the rest
# of the host build uses the paths set here.
set(ZORNIVEX_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows)
set(ZORNIVEX_WINDOWS_PROGRAMS_DIR ${ZORNIVEX_WINDOWS_BINARY_DIR}/bin)
set(ZORNIVEX_WINE_HELPER_NAME zornivex-wine-bridge.exe)
set(ZORNIVEX_WINDOWS_PROGRAM ${ZORNIVEX_WINDOWS_PROGRAMS_DIR}/zornivex.exe)
set(ZORNIVEX_WINE_HELPER_BUILT ${ZORNIVEX_WINDOWS_PROGRAMS_DIR}/${ZORNIVEX_WINE_HELPER_NAME})
# For tools/bench, which runs outside CMake.
file(WRITE ${CMAKE_BINARY_DIR}/windows-programs.env
     "ZORNIVEX_WINDOWS_PROGRAMS_DIR=${ZORNIVEX_WINDOWS_PROGRAMS_DIR}\n")

find_program(ZORNIVEX_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(ZORNIVEX_MINGW_RC x86_64-w64-mingw32-windres)
find_program(ZORNIVEX_MINGW_STRIP x86_64-w64-mingw32-strip)
if(NOT ZORNIVEX_MINGW_CXX OR NOT ZORNIVEX_MINGW_RC)
  message(STATUS "zornivex: MinGW-w64 (x86_64-w64-mingw32-g++-posix, windres) was not found, so "
                 "the Windows program and its Wine tests are skipped. Install the mingw-w64 "
                 "package (tools/install-deps does) and configure again to build them.")
  set(ZORNIVEX_WINDOWS_BUILD OFF)
  return()
endif()

set(ZORNIVEX_WINDOWS_BUILD ON)
include(ExternalProject)
ExternalProject_Add(
  windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ZORNIVEX_WINDOWS_BINARY_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${ZORNIVEX_WINDOWS_PROGRAMS_DIR}
             -DZORNIVEX_WARNINGS_AS_ERRORS=${ZORNIVEX_WARNINGS_AS_ERRORS}
             -DBUILD_TESTING=${BUILD_TESTING}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  STEP_TARGETS build)
