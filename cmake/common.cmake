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

# quorbelmitrane_list_cache_inputs([TOOL_VARIABLE...]): lists in the tree's
# cache-inputs.txt what takes effect only in a new cache, for the scripts
# (build-dist.sh, build-tests.sh), which make the tree anew when one of them is
# no longer the file it was: the presets, the toolchain file and the files it
# reads, the tools the build runs (the compilers, and those the variables
# named name), and CMake.
function(quorbelmitrane_list_cache_inputs)
  set(inputs "${PROJECT_SOURCE_DIR}/CMakePresets.json" "${PROJECT_SOURCE_DIR}/CMakeUserPresets.json"
             "${CMAKE_TOOLCHAIN_FILE}" ${QUORBELMITRANE_TOOLCHAIN_FILES} "${CMAKE_COMMAND}")
  foreach(tool CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_RC_COMPILER CMAKE_LINKER CMAKE_AR CMAKE_DLLTOOL
               ${ARGN})
    if(NOT "${${tool}}" STREQUAL "")
      find_program(tool_path "${${tool}}" NO_CACHE)  # the toolchain may name a tool without its folder
      list(APPEND inputs "${tool_path}")
      unset(tool_path)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES inputs)
  list(JOIN inputs "\n" inputs)
  file(WRITE "${PROJECT_BINARY_DIR}/cache-inputs.txt" "${inputs}\n")
endfunction()
