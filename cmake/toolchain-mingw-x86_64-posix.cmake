# The tests' toolchain: as toolchain-mingw-x86_64.cmake, with the posix threading
# flavour of the same compilers, which GoogleTest and the tests' threads need
# (std::thread, std::mutex).
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-x86_64.cmake")
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
