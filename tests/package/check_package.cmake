# cmake -DPACKAGE=<zip> -DUNPACKED=<folder it was unpacked in> -DBUILT=<dist/arch>
#       -P check_package.cmake
# The zip holds one folder named after it, with the release's files and no
# others, and its programs are the ones built into BUILT.
get_filename_component(top "${PACKAGE}" NAME_WLE)
set(expected
  LICENSE
  README.md
  bin/mastervolume.exe
  bin/quorbelmitrane.dll
  include/quorbelmitrane.h
  lib/cmake/quorbelmitrane/quorbelmitrane-config-version.cmake
  lib/cmake/quorbelmitrane/quorbelmitrane-config.cmake
  lib/libquorbelmitrane.dll.a
  lib/quorbelmitrane.lib)
list(TRANSFORM expected PREPEND "${top}/")

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${PACKAGE}"
                OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" files "${listing}")
list(FILTER files EXCLUDE REGEX "/$")  # folders
list(SORT files)
if(NOT files STREQUAL expected)
  string(REPLACE ";" "\n  " files "${files}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "${PACKAGE} holds\n  ${files}\nwhere the release is\n  ${expected}")
endif()

foreach(program quorbelmitrane.dll mastervolume.exe)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                          "${UNPACKED}/${top}/bin/${program}" "${BUILT}/${program}"
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "bin/${program} in ${PACKAGE} is not ${BUILT}/${program}")
  endif()
endforeach()
