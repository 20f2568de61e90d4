# cmake -DPUBLISHED=<a program's publish folder> -DINSTALLED=<dist/arch> -P check_published.cmake
# The SDK put the DLL of the program's architecture beside it, byte for byte
# the one of INSTALLED, and no other: no runtimes/ folder, no second copy.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE copies RELATIVE "${PUBLISHED}" "${PUBLISHED}/*quorbelmitrane.dll")
if(NOT copies STREQUAL "quorbelmitrane.dll")
  message(FATAL_ERROR "${PUBLISHED} holds '${copies}', not quorbelmitrane.dll alone")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${PUBLISHED}/quorbelmitrane.dll"
                        "${INSTALLED}/bin/quorbelmitrane.dll" RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "the quorbelmitrane.dll that the SDK put in ${PUBLISHED} is not "
                      "${INSTALLED}/bin/quorbelmitrane.dll")
endif()
