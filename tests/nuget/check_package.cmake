# cmake -DPACKAGE=<dist/<id>.<version>.nupkg> -DPACKAGE_ID=<id> -DVERSION=<the zips' version>
#       -DARCHES=<x86;x64;arm64> -DARCH=<this tree's> -DINSTALLED=<dist/arch>
#       -DSOURCE=<source tree> -DWORK=<scratch folder> -P check_package.cmake
# The NuGet package of the release, as the real client will read it: named
# <id>.<version>.nupkg with the zips' version; its entries, in order, with one
# mode and one time, are the nuspec, the packaging conventions' two parts, the
# package README, the LICENSE and the .NET Framework projects' .targets of the
# source tree, and the DLL of every
# architecture as runtimes/win-<arch>/native/quorbelmitrane.dll, no folder
# entry, no extra field and no managed assembly; the DLL of ARCH is, byte for byte, the one
# of INSTALLED; the nuspec names the id, the version, the MIT licence as an
# expression and the README.
cmake_minimum_required(VERSION 3.25)
get_filename_component(package_name "${PACKAGE}" NAME)
if(NOT EXISTS "${PACKAGE}")
  get_filename_component(dist "${PACKAGE}" DIRECTORY)
  file(GLOB others RELATIVE "${dist}" "${dist}/*.nupkg")
  message(FATAL_ERROR "${PACKAGE} is missing (${dist} holds '${others}'): scripts/build-dist.sh "
                      "makes it when it builds every architecture")
endif()

set(expected
  LICENSE "${PACKAGE_ID}.nuspec" README.md "[Content_Types].xml" _rels/.rels
  buildTransitive/_._ "buildTransitive/net462/${PACKAGE_ID}.targets")
foreach(arch IN LISTS ARCHES)
  list(APPEND expected "runtimes/win-${arch}/native/quorbelmitrane.dll")
endforeach()
list(SORT expected)

# unzip -Z -T: the mode, the time (yyyymmdd.hhmmss) and the name of each entry.
find_program(UNZIP unzip REQUIRED)
execute_process(COMMAND "${UNZIP}" -Z -T "${PACKAGE}" OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(entries)
set(times)
foreach(line IN LISTS lines)
  if(line MATCHES "^([-dlrwx]+) .* ([0-9]+\\.[0-9]+) (.+)$")
    list(APPEND entries "${CMAKE_MATCH_3}")
    list(APPEND times "${CMAKE_MATCH_2}")
    if(NOT CMAKE_MATCH_1 STREQUAL "-rw-r--r--")
      message(FATAL_ERROR "${package_name}: ${CMAKE_MATCH_3} has mode ${CMAKE_MATCH_1}, not -rw-r--r--")
    endif()
  endif()
endforeach()
if(NOT entries STREQUAL expected)
  string(REPLACE ";" "\n  " entries "${entries}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "${package_name} holds, in this order,\n  ${entries}\nwhere it should hold\n  ${expected}")
endif()
# No extra fields (the builder's owner ids, other times): zip -X.
execute_process(COMMAND "${UNZIP}" -Z -v "${PACKAGE}" OUTPUT_VARIABLE details COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "length of extra field: +[0-9]+" extra "${details}")
list(FILTER extra EXCLUDE REGEX " 0$")
list(LENGTH extra with_extra)
if(with_extra GREATER 0)
  message(FATAL_ERROR "${package_name}: ${with_extra} of its entries have extra fields")
endif()
list(REMOVE_DUPLICATES times)
list(LENGTH times time_count)
if(NOT time_count EQUAL 1)
  message(FATAL_ERROR "${package_name}: its entries carry the times ${times}, not one")
endif()

file(REMOVE_RECURSE "${WORK}")
file(ARCHIVE_EXTRACT INPUT "${PACKAGE}" DESTINATION "${WORK}")
foreach(pair "runtimes/win-${ARCH}/native/quorbelmitrane.dll=${INSTALLED}/bin/quorbelmitrane.dll"
             "README.md=${SOURCE}/nuget/README.md" "LICENSE=${SOURCE}/LICENSE"
             "buildTransitive/net462/${PACKAGE_ID}.targets=${SOURCE}/nuget/${PACKAGE_ID}.targets")
  string(REGEX MATCH "^([^=]+)=(.+)$" pair "${pair}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}"
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${CMAKE_MATCH_1} in ${package_name} is not ${CMAKE_MATCH_2}")
  endif()
endforeach()

file(READ "${WORK}/${PACKAGE_ID}.nuspec" nuspec)
foreach(element "<id>${PACKAGE_ID}</id>" "<version>${VERSION}</version>"
                "<license type=\"expression\">MIT</license>" "<readme>README.md</readme>")
  string(FIND "${nuspec}" "${element}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the nuspec of ${package_name} lacks ${element}:\n${nuspec}")
  endif()
endforeach()
