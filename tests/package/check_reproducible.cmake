# cmake -DSOURCE=<the library's sources> -DPRESET=<x86|x64|arm64> -DWORK=<scratch folder>
#       [-DMASTERVOLUME=OFF] -P check_reproducible.cmake
# The same sources give the same release zip, byte for byte, however they are
# built. The library is built and packaged twice from clean:
# - first from SOURCE, in WORK/first, under umask 022, with no SOURCE_DATE_EPOCH;
# - then from a copy of SOURCE without its git folder, whose files have mode
#   0600 and folders 0700, in a deeper folder, under umask 077, a few seconds
#   later, with SOURCE_DATE_EPOCH set to the time the first zip must carry
#   (the commit's, or 1980-01-01 outside a git checkout).
# The second build is then packaged again: with no SOURCE_DATE_EPOCH (outside
# a git checkout: 1980-01-01), with one, with ones before 1980 and after 2107
# (taken as the nearest time a zip holds), and with malformed ones.
set(fallback_epoch 315532800)  # 1980-01-01 00:00:00 UTC

# Every entry of the zip, in order, with its mode.
set(expected_entries
  "-rw-r--r-- LICENSE"
  "-rw-r--r-- README.md"
  "drwxr-xr-x bin/"
  "-rwxr-xr-x bin/mastervolume.exe"
  "-rwxr-xr-x bin/quorbelmitrane.dll"
  "drwxr-xr-x docs/"
  "-rw-r--r-- docs/benchmark.md"
  "-rw-r--r-- docs/development.md"
  "-rw-r--r-- docs/reliability.md"
  "drwxr-xr-x include/"
  "-rw-r--r-- include/quorbelmitrane.h"
  "drwxr-xr-x lib/"
  "drwxr-xr-x lib/cmake/"
  "drwxr-xr-x lib/cmake/quorbelmitrane/"
  "-rw-r--r-- lib/cmake/quorbelmitrane/quorbelmitrane-config-version-number.cmake"
  "-rw-r--r-- lib/cmake/quorbelmitrane/quorbelmitrane-config-version.cmake"
  "-rw-r--r-- lib/cmake/quorbelmitrane/quorbelmitrane-config.cmake"
  "-rw-r--r-- lib/libquorbelmitrane.dll.a"
  "-rw-r--r-- lib/quorbelmitrane.lib")
# The release of an architecture without mastervolume.exe (arm64).
if(DEFINED MASTERVOLUME AND NOT MASTERVOLUME)
  list(REMOVE_ITEM expected_entries "-rwxr-xr-x bin/mastervolume.exe")
endif()

# run(UMASK EPOCH COMMAND...): runs COMMAND under UMASK with SOURCE_DATE_EPOCH
# set to EPOCH, or unset when EPOCH is empty; sets run_failed and run_output.
function(run umask epoch)
  if(epoch STREQUAL "")
    set(date --unset=SOURCE_DATE_EPOCH)
  else()
    set(date SOURCE_DATE_EPOCH=${epoch})
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${date}
                          sh -c "umask \"\$0\" && exec \"\$@\"" ${umask} ${ARGN}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(run_failed "${failed}" PARENT_SCOPE)
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

# package(BINARY UMASK EPOCH): the package target of BINARY; sets zip to the zip.
function(package binary umask epoch)
  run(${umask} "${epoch}" "${CMAKE_COMMAND}" --build "${binary}" --target package)
  if(run_failed)
    message(FATAL_ERROR "packaging ${binary} with SOURCE_DATE_EPOCH '${epoch}' failed:\n${run_output}")
  endif()
  file(GLOB zip "${binary}/quorbelmitrane-*-${PRESET}.zip")
  set(zip "${zip}" PARENT_SCOPE)
endfunction()

# build(SOURCE BINARY UMASK EPOCH): configures SOURCE with the preset into
# BINARY and packages it; sets zip to the zip.
function(build source binary umask epoch)
  run(${umask} "${epoch}" "${CMAKE_COMMAND}" -S "${source}" -B "${binary}" --preset ${PRESET}
      --log-level=WARNING)
  if(run_failed)
    message(FATAL_ERROR "configuring ${source} in ${binary} failed:\n${run_output}")
  endif()
  package("${binary}" ${umask} "${epoch}")
  set(zip "${zip}" PARENT_SCOPE)
endfunction()

# zipinfo(OUTPUT ZIP ARGS...): what zipinfo says of ZIP, times in UTC, run
# beside ZIP so that two zips of the same name read alike.
function(zipinfo output zip)
  get_filename_component(folder "${zip}" DIRECTORY)
  get_filename_component(name "${zip}" NAME)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0 zipinfo ${ARGN} "${name}"
                  WORKING_DIRECTORY "${folder}" OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  set(${output} "${listing}" PARENT_SCOPE)
endfunction()

# describe_difference(FIRST SECOND): which entries of two zips differ, and how.
function(describe_difference first second)
  set(report)
  foreach(kind listing details)
    if(kind STREQUAL "listing")
      set(options -l -T)
    else()
      set(options -v)
    endif()
    zipinfo(first_text "${first}" ${options})
    zipinfo(second_text "${second}" ${options})
    file(WRITE "${WORK}/first.${kind}" "${first_text}")
    file(WRITE "${WORK}/second.${kind}" "${second_text}")
    execute_process(COMMAND diff -u --label "${first}" --label "${second}" first.${kind} second.${kind}
                    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE ${kind}_difference)
  endforeach()
  if(listing_difference)
    string(APPEND report "Their entries (mode, sizes, time, name) differ:\n${listing_difference}")
  endif()
  foreach(which first second)
    file(REMOVE_RECURSE "${WORK}/${which}.unpacked")
    file(ARCHIVE_EXTRACT INPUT "${${which}}" DESTINATION "${WORK}/${which}.unpacked")
  endforeach()
  file(GLOB_RECURSE files RELATIVE "${WORK}/first.unpacked" "${WORK}/first.unpacked/*")
  foreach(file IN LISTS files)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                            "${WORK}/first.unpacked/${file}" "${WORK}/second.unpacked/${file}"
                    RESULT_VARIABLE different)
    if(different)
      string(APPEND report "The contents of ${file} differ.\n")
    endif()
  endforeach()
  if(NOT report)
    string(APPEND report "Their entries and contents agree; their headers differ:\n${details_difference}")
  endif()
  message("${report}")  # as it is: FATAL_ERROR would reflow the listings
  message(FATAL_ERROR "${first} and ${second} differ: see above")
endfunction()

# check_entries(ZIP EPOCH): ZIP holds the expected entries, in order, with
# their modes, each dated EPOCH (an even number: a zip keeps even seconds).
function(check_entries zip epoch)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})  # string(TIMESTAMP) formats it
  string(TIMESTAMP expected_time "%Y%m%d.%H%M%S" UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
  get_filename_component(top "${zip}" NAME_WLE)
  zipinfo(listing "${zip}" -s -T)
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(entries)
  set(wrong_times)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([-a-z]+) +[0-9.]+ +[a-z]+ +[0-9]+ +[a-zA-Z-]+ +[a-zA-Z0-9:]+ +([0-9.]+) (.+)$")
      set(mode "${CMAKE_MATCH_1}")
      set(time "${CMAKE_MATCH_2}")
      string(REGEX REPLACE "^${top}/" "" name "${CMAKE_MATCH_3}")
      list(APPEND entries "${mode} ${name}")
      if(NOT time STREQUAL expected_time)
        list(APPEND wrong_times "${name} (${time})")
      endif()
    endif()
  endforeach()
  if(NOT entries STREQUAL expected_entries)
    list(JOIN entries "\n  " entries)
    list(JOIN expected_entries "\n  " expected)
    message(FATAL_ERROR "${zip} holds, in this order,\n  ${entries}\nwhere it should hold\n  ${expected}")
  endif()
  if(wrong_times)
    list(JOIN wrong_times "\n  " wrong_times)
    message(FATAL_ERROR "packaged with SOURCE_DATE_EPOCH '${epoch}' (${expected_time} UTC), "
                        "${zip} dates\n  ${wrong_times}")
  endif()
  # No extra fields: they would carry the builder's owner ids and the
  # access times of the files.
  zipinfo(details "${zip}" -v)
  string(REGEX MATCHALL "\n  [^\n]+\n\n  offset of local header[^#]*" blocks "${details}")
  list(LENGTH blocks block_count)
  list(LENGTH entries entry_count)
  if(NOT block_count EQUAL entry_count)
    message(FATAL_ERROR "zipinfo -v describes ${block_count} entries of ${zip}, not ${entry_count}")
  endif()
  set(with_extra_fields)
  foreach(block IN LISTS blocks)
    if(block MATCHES "length of extra field: +[1-9]" AND block MATCHES "^\n  ([^\n]+)\n")
      list(APPEND with_extra_fields "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(with_extra_fields)
    list(JOIN with_extra_fields "\n  " with_extra_fields)
    message(FATAL_ERROR "${zip} has extra fields on\n  ${with_extra_fields}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")

if(EXISTS "${SOURCE}/.git")
  execute_process(COMMAND git -C "${SOURCE}" log -1 --format=%ct
                  OUTPUT_VARIABLE commit_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
else()
  set(commit_epoch ${fallback_epoch})
endif()
build("${SOURCE}" "${WORK}/first" 022 "")
set(first_zip "${zip}")

set(copy "${WORK}/second/a/deeper/folder/source")
file(GLOB source_entries LIST_DIRECTORIES true "${SOURCE}/*" "${SOURCE}/.*")
list(REMOVE_DUPLICATES source_entries)
list(REMOVE_ITEM source_entries "${SOURCE}/.git" "${SOURCE}/build" "${SOURCE}/dist")
file(COPY ${source_entries} DESTINATION "${copy}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 2)  # so that the times of the builds differ
set(second "${WORK}/second/a/deeper/folder/build")
build("${copy}" "${second}" 077 ${commit_epoch})
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${first_zip}" "${zip}"
                RESULT_VARIABLE different)
if(different)
  describe_difference("${first_zip}" "${zip}")
endif()

package("${second}" 077 "")
check_entries("${zip}" ${fallback_epoch})
package("${second}" 077 1700000000)
check_entries("${zip}" 1700000000)
# A time that a zip entry cannot hold is taken as the nearest that it holds.
package("${second}" 077 0)
check_entries("${zip}" ${fallback_epoch})
package("${second}" 077 315532799)
check_entries("${zip}" ${fallback_epoch})
package("${second}" 077 9999999999)
check_entries("${zip}" 4354819198)  # 2107-12-31 23:59:58 UTC

foreach(malformed 1700000000x -1)
  run(077 ${malformed} "${CMAKE_COMMAND}" --build "${second}" --target package)
  if(NOT run_failed OR NOT run_output MATCHES "SOURCE_DATE_EPOCH is '${malformed}'")
    message(FATAL_ERROR "packaging with SOURCE_DATE_EPOCH '${malformed}' did not fail "
                        "naming it:\n${run_output}")
  endif()
endforeach()
