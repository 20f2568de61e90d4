# cmake -DPREFIX=<install prefix> -DMANIFEST=<what this install put there>
#       -DRECORD=<what the last install put there> -DZIP=<built zip>
#       -DRELEASE_DIR=<the release folder> -DOTHERS=<glob> -P update_dist.cmake
# Run by the target dist (CMakeLists.txt) once it has installed into PREFIX,
# listing what it installed in MANIFEST, and packaged ZIP:
# - the files that the last install of this project put into PREFIX (RECORD)
#   and this one did not are removed, so that PREFIX holds what the zip holds;
#   nothing else there is touched (the prefix may be a user's, ~/.local or a
#   MinGW sysroot), nor what an install put into another prefix before the
#   prefix was changed; MANIFEST is then the RECORD for the next install;
# - the zip goes into RELEASE_DIR where its bytes changed, and the zips there
#   that match OTHERS (the other versions of this one) go.
cmake_minimum_required(VERSION 3.25)

# lines(OUTPUT FILE): the lines of FILE, none when it is missing. file(STRINGS)
# would split a line at every byte that is not ASCII (a folder named ü).
function(lines output file)
  set(text "")
  if(EXISTS "${file}")
    file(READ "${file}" text)
  endif()
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

lines(installed "${MANIFEST}")
lines(recorded "${RECORD}")
foreach(file IN LISTS recorded)
  if(NOT file IN_LIST installed)
    cmake_path(IS_PREFIX PREFIX "${file}" NORMALIZE in_prefix)
    if(in_prefix)
      file(REMOVE "${file}")
    endif()
  endif()
endforeach()
file(RENAME "${MANIFEST}" "${RECORD}")

file(MAKE_DIRECTORY "${RELEASE_DIR}")
get_filename_component(zip_name "${ZIP}" NAME)
file(GLOB others "${RELEASE_DIR}/${OTHERS}")
list(REMOVE_ITEM others "${RELEASE_DIR}/${zip_name}")
if(others)
  file(REMOVE ${others})
endif()
file(COPY_FILE "${ZIP}" "${RELEASE_DIR}/${zip_name}" ONLY_IF_DIFFERENT)
