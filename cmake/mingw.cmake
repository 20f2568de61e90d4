# What both toolchain files share: a cross build for Windows with Debian's
# MinGW-w64 compilers for MINGW_TRIPLET; programs run under Wine.
#
# MINGW_THREADS picks the compilers' threading flavour. The library is built
# with win32 (the default): with posix, winpthreads would come along in the
# DLL's static runtime and keep a TLS index at every load. The tests are built
# with posix, because GoogleTest and the tests' threads need std::thread and
# std::mutex, which the win32 flavour of GCC 12 lacks.
if(NOT MINGW_THREADS)
  set(MINGW_THREADS win32)
endif()
if(NOT MINGW_THREADS MATCHES "^(win32|posix)$")
  message(FATAL_ERROR "MINGW_THREADS is '${MINGW_THREADS}': it takes win32 or posix")
endif()
# try_compile projects read this file again, and need the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_THREADS)

# The toolchain's files, for the list of what takes effect only in a new cache
# (CMakeLists.txt).
list(APPEND QUORBELMITRANE_TOOLCHAIN_FILES "${CMAKE_CURRENT_LIST_FILE}")

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-${MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-${MINGW_THREADS})
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
