# 64-bit ARM Windows (arm64): clang for aarch64-w64-mingw32, with no C or C++
# runtime (see clang-mingw.cmake).
set(CLANG_TRIPLET aarch64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake")
