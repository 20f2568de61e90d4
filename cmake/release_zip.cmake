# Run by cpack (the External generator set up in CMakeLists.txt) once it has
# installed the project into CPACK_TEMPORARY_DIRECTORY, a folder named
# CPACK_PACKAGE_FILE_NAME: zips that folder so that the same commit gives the
# same bytes, wherever, whenever and by whom it is built.
# - Every entry carries one time (release_epoch.cmake).
# - Entries come in sorted order; folders and the programs in bin/ have mode
#   0755, every other file 0644.
# - Info-ZIP's -X leaves out the extra fields (the builder's owner ids, the
#   files' access times), and its options come from here alone, not ZIPOPT.
include("${CMAKE_CURRENT_LIST_DIR}/release_epoch.cmake")
release_epoch("${CPACK_RELEASE_ZIP_SOURCE_DIR}" epoch epoch_origin)

set(top "${CPACK_TEMPORARY_DIRECTORY}")
get_filename_component(top_name "${top}" NAME)
get_filename_component(top_parent "${top}" DIRECTORY)
# In lexicographic order, as file(GLOB_RECURSE) lists them.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${top}" "${top}/*")
set(open_entries)
set(closed_entries)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${top}/${entry}" OR entry MATCHES "^bin/")
    list(APPEND open_entries "${top}/${entry}")
  else()
    list(APPEND closed_entries "${top}/${entry}")
  endif()
endforeach()
file(CHMOD ${open_entries} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${closed_entries} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND touch -d "@${epoch}" -- ${open_entries} ${closed_entries}
                COMMAND_ERROR_IS_FATAL ANY)

find_program(ZIP_EXECUTABLE zip)
if(NOT ZIP_EXECUTABLE)
  message(FATAL_ERROR "zip (Info-ZIP) is needed to make the release zip "
                      "(scripts/install-deps.sh installs it)")
endif()
set(zip_file "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip")
file(REMOVE "${zip_file}")  # zip would add to it
list(TRANSFORM entries PREPEND "${top_name}/")
# A zip entry's time is a local time: UTC here. -nw: the names are not patterns.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=ZIPOPT --unset=ZIP TZ=UTC0
                        "${ZIP_EXECUTABLE}" -X -nw -q "${zip_file}" ${entries}
                WORKING_DIRECTORY "${top_parent}"
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Dated the entries of ${CPACK_PACKAGE_FILE_NAME}.zip @${epoch} (${epoch_origin})")
set(CPACK_EXTERNAL_BUILT_PACKAGES "${zip_file}")
