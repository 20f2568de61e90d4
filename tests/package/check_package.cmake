# cmake -DPACKAGE=<zip> -DINSTALLED=<dist/arch> -DWORK=<scratch folder>
#       [-DMASTERVOLUME=OFF] -P check_package.cmake
# The zip holds one folder named after it, with the release's files and no
# others, and they are, byte for byte, the files of INSTALLED: the tree that
# cmake --install laid out, which the other tests build against and run.
get_filename_component(top "${PACKAGE}" NAME_WLE)
set(expected
  LICENSE
  README.md
  bin/mastervolume.exe
  bin/quorbelmitrane.dll
  docs/benchmark.md
  docs/development.md
  docs/reliability.md
  include/quorbelmitrane.h
  lib/cmake/quorbelmitrane/quorbelmitrane-config-version-number.cmake
  lib/cmake/quorbelmitrane/quorbelmitrane-config-version.cmake
  lib/cmake/quorbelmitrane/quorbelmitrane-config.cmake
  lib/libquorbelmitrane.dll.a
  lib/quorbelmitrane.lib)
# The release of an architecture without mastervolume.exe (arm64).
if(DEFINED MASTERVOLUME AND NOT MASTERVOLUME)
  list(REMOVE_ITEM expected bin/mastervolume.exe)
endif()

# sorted_files(OUTPUT FOLDER): the files under FOLDER, relative to it, sorted.
function(sorted_files output folder)
  file(GLOB_RECURSE files RELATIVE "${folder}" "${folder}/*")
  list(SORT files)
  set(${output} "${files}" PARENT_SCOPE)
endfunction()

# expect_files(WHAT FILES): FILES are the release's list.
function(expect_files what files)
  if(NOT files STREQUAL expected)
    string(REPLACE ";" "\n  " files "${files}")
    string(REPLACE ";" "\n  " release "${expected}")
    message(FATAL_ERROR "${what} holds\n  ${files}\nwhere the release is\n  ${release}")
  endif()
endfunction()

if(NOT EXISTS "${PACKAGE}")
  message(FATAL_ERROR "${PACKAGE} is missing: make it with ./scripts/build-dist.sh "
                      "(or cmake --workflow --preset <arch>)")
endif()
file(REMOVE_RECURSE "${WORK}")
file(ARCHIVE_EXTRACT INPUT "${PACKAGE}" DESTINATION "${WORK}")
file(GLOB tops RELATIVE "${WORK}" "${WORK}/*")
if(NOT tops STREQUAL top)
  message(FATAL_ERROR "${PACKAGE} should hold the one folder ${top}, not '${tops}'")
endif()

sorted_files(zipped "${WORK}/${top}")
expect_files("${PACKAGE}" "${zipped}")
sorted_files(installed "${INSTALLED}")
expect_files("${INSTALLED}" "${installed}")
foreach(file IN LISTS expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                          "${WORK}/${top}/${file}" "${INSTALLED}/${file}"
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${file} in ${PACKAGE} is not ${INSTALLED}/${file}")
  endif()
endforeach()
