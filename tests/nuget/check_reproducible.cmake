# cmake -DSOURCE=<source tree> -DDIST=<dist> -DARCHES=<x86;x64;arm64> -DPACKAGE=<dist's .nupkg>
#       -DWORK=<scratch folder> -P check_reproducible.cmake
# The same release gives the same NuGet package, byte for byte, however it is
# made: cmake/nuget_package.cmake makes it from copies of DIST's DLLs and
# zips, once under umask 022 with no SOURCE_DATE_EPOCH (so dated by the
# commit, or 1980-01-01 outside a git checkout), and once under umask 077
# from copies with mode 0600 and another time, in a deeper folder, with
# SOURCE_DATE_EPOCH set to that date. Both are the package in DIST; with
# SOURCE_DATE_EPOCH a minute later, the package differs.
cmake_minimum_required(VERSION 3.25)
include("${SOURCE}/cmake/release_epoch.cmake")
set(ENV{SOURCE_DATE_EPOCH} "")
release_epoch("${SOURCE}" epoch origin)

file(REMOVE_RECURSE "${WORK}")
get_filename_component(package_name "${PACKAGE}" NAME)

# make_package(NAME UMASK EPOCH): copies DIST's release into WORK/NAME/dist,
# makes the package there and sets made to it.
function(make_package name umask epoch)
  set(dist "${WORK}/${name}/dist")
  foreach(arch IN LISTS ARCHES)
    file(GLOB zips "${DIST}/quorbelmitrane-*-${arch}.zip")
    file(COPY ${zips} DESTINATION "${dist}")
    file(COPY "${DIST}/${arch}/bin/quorbelmitrane.dll" DESTINATION "${dist}/${arch}/bin")
  endforeach()
  file(GLOB_RECURSE copies "${dist}/*")
  if(umask STREQUAL 077)
    file(CHMOD ${copies} PERMISSIONS OWNER_READ OWNER_WRITE)
    execute_process(COMMAND touch -d "@1000000000" -- ${copies} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(epoch STREQUAL "")
    set(date --unset=SOURCE_DATE_EPOCH)
  else()
    set(date SOURCE_DATE_EPOCH=${epoch})
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${date} sh -c "umask \"\$0\" && exec \"\$@\"" ${umask}
                          "${CMAKE_COMMAND}" "-DSOURCE=${SOURCE}" "-DDIST=${dist}" "-DARCHES=${ARCHES}"
                          "-DWORK=${WORK}/${name}/work" -P "${SOURCE}/cmake/nuget_package.cmake"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "making the package as ${name} failed:\n${output}")
  endif()
  set(made "${dist}/${package_name}" PARENT_SCOPE)
endfunction()

# same(A B): whether the files have the same bytes.
function(expect_same a b)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${a}" "${b}" RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${a} is not ${b}")
  endif()
endfunction()

make_package(first 022 "")
expect_same("${made}" "${PACKAGE}")
make_package(second/with/a/deeper/folder 077 ${epoch})
expect_same("${made}" "${PACKAGE}")
math(EXPR later "${epoch} + 60")
make_package(later 022 ${later})
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${made}" "${PACKAGE}" RESULT_VARIABLE different)
if(NOT different)
  message(FATAL_ERROR "the package made with SOURCE_DATE_EPOCH ${later} is the one dated ${epoch} (${origin})")
endif()
