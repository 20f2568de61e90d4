# What the library and its tests share: C++17, the project_options of their
# own targets, and QUORBELMITRANE_ARCH, the target architecture as folders
# name it (x86, x64 or arm64).
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(QUORBELMITRANE_ARCH arm64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(QUORBELMITRANE_ARCH x86)
else()
  set(QUORBELMITRANE_ARCH x64)
endif()

# Warnings are errors for the project's own code; the GCC runtime is linked in
# statically so that the binaries import only system DLLs; the linker writes 0
# where it would write the time of the link, so that a build's bytes do not
# depend on when it ran.
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE -Wall -Wextra -Werror)
target_link_options(project_options INTERFACE -static $<$<CONFIG:Release>:-s> -Wl,--no-insert-timestamp)
