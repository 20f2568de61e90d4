# A cross build for Windows with Debian's clang and lld for CLANG_TRIPLET and
# the headers of Debian's MinGW-w64, for a target that Debian has no MinGW-w64
# runtime for: no C or C++ runtime, no libuuid, no import libraries of the
# system DLLs. So:
# - programs link with -nostdlib: a program's entry is a mainCRTStartup of its
#   own, every DLL's its DllMain (-Wl,-e,DllMain, set here), and nothing
#   of a C runtime may be called (no printf, new or static constructors);
#   C++ is compiled without exceptions and RTTI, and no function may have a
#   stack frame of 4 KB or more (it would call the runtime's __chkstk);
# - the system DLLs' import libraries are made with llvm-dlltool from the
#   .def files in system-libraries/, which list what the project calls, and
#   libuuid from uuid.c, the identifiers the headers declare; the linker
#   finds them as it finds MinGW's (-lole32, -luuid);
# - the linker keeps only the sections that are used (--gc-sections), so
#   that a program takes the identifiers it uses, not all of libuuid's.
# Programs run under the arm64 Wine (scripts/arm64-wine.sh).
set(QUORBELMITRANE_NO_RUNTIME ON)
set(clang_version 19)

# The toolchain's files, for the list of what takes effect only in a new cache
# (CMakeLists.txt).
list(APPEND QUORBELMITRANE_TOOLCHAIN_FILES "${CMAKE_CURRENT_LIST_FILE}")

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang-${clang_version})
set(CMAKE_CXX_COMPILER clang++-${clang_version})
set(CMAKE_C_COMPILER_TARGET ${CLANG_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${CLANG_TRIPLET})
set(CMAKE_RC_COMPILER llvm-windres-${clang_version})
set(CMAKE_RC_FLAGS_INIT "--target=${CLANG_TRIPLET}")
set(CMAKE_DLLTOOL llvm-dlltool-${clang_version})

set(mingw_headers /usr/share/mingw-w64/include)
set(CMAKE_C_FLAGS_INIT "-isystem ${mingw_headers}")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${mingw_headers} -fno-exceptions -fno-rtti")
set(CMAKE_RC_FLAGS_INIT "${CMAKE_RC_FLAGS_INIT} -I ${mingw_headers}")
# Nothing can be linked before the system libraries are made below, and
# nothing but them: not the C runtime's, nor the libraries CMake names by
# default for every Windows program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C program")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ program")

set(CMAKE_FIND_ROOT_PATH /nonexistent)  # no MinGW-w64 tree for this target
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The system libraries, in the build tree, made when they are missing or
# older than their sources (try_compile projects need none).
set(system_libraries "${CMAKE_BINARY_DIR}/system-libraries")
if(NOT CMAKE_IN_TRY_COMPILE)
  file(MAKE_DIRECTORY "${system_libraries}")
  # llvm-dlltool's name of the machine.
  set(dlltool_machine_aarch64 arm64)
  string(REGEX MATCH "^[^-]+" clang_cpu ${CLANG_TRIPLET})
  file(GLOB system_definitions "${CMAKE_CURRENT_LIST_DIR}/system-libraries/*.def")
  foreach(definition IN LISTS system_definitions)
    get_filename_component(name "${definition}" NAME_WE)
    set(library "${system_libraries}/lib${name}.a")
    if("${definition}" IS_NEWER_THAN "${library}")
      execute_process(COMMAND ${CMAKE_DLLTOOL} -m ${dlltool_machine_${clang_cpu}} -d "${definition}"
                              -l "lib${name}.a"
                      WORKING_DIRECTORY "${system_libraries}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
  set(uuid_source "${CMAKE_CURRENT_LIST_DIR}/system-libraries/uuid.c")
  list(APPEND QUORBELMITRANE_TOOLCHAIN_FILES ${system_definitions} "${uuid_source}")
  if("${uuid_source}" IS_NEWER_THAN "${system_libraries}/libuuid.a")
    execute_process(COMMAND ${CMAKE_C_COMPILER} --target=${CLANG_TRIPLET} -isystem ${mingw_headers}
                            -O2 -c "${uuid_source}" -o uuid.o
                    WORKING_DIRECTORY "${system_libraries}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${system_libraries}/libuuid.a")
    execute_process(COMMAND llvm-ar-${clang_version} rcsD libuuid.a uuid.o
                    WORKING_DIRECTORY "${system_libraries}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  # The flags are a command line for the shell: the folder is quoted, for a
  # source tree whose path holds a space or a quote.
  string(REPLACE "'" "'\\''" quoted_system_libraries "${system_libraries}")
  foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -Wl,--gc-sections -L'${quoted_system_libraries}'")
  endforeach()
  # With no C runtime there is no start-up code around a DLL's DllMain.
  foreach(kind SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -Wl,-e,DllMain")
  endforeach()
endif()
