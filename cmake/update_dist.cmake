# cmake -DINSTALLED=<dist/arch> -DMANIFEST=<file> -DZIP=<built zip> -DOTHERS=<glob>
#       -P update_dist.cmake
# Run by the target dist (CMakeLists.txt) once it has installed into
# INSTALLED, the list of what it installed in MANIFEST, and packaged ZIP:
# - INSTALLED keeps only what the install put there, so that files an earlier
#   install put there and this one does not are gone (the zip holds the same);
# - the zip goes beside INSTALLED where its bytes changed, dated then, and the
#   zips there that match OTHERS (the other versions of this one) go.
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${MANIFEST}" installed)
list(TRANSFORM installed REPLACE "/\\./" "/")
file(GLOB_RECURSE present LIST_DIRECTORIES false "${INSTALLED}/*")
foreach(file IN LISTS present)
  if(NOT file IN_LIST installed)
    file(REMOVE "${file}")
  endif()
endforeach()

get_filename_component(release_folder "${INSTALLED}" DIRECTORY)
get_filename_component(zip_name "${ZIP}" NAME)
file(GLOB others "${release_folder}/${OTHERS}")
list(REMOVE_ITEM others "${release_folder}/${zip_name}")
if(others)
  file(REMOVE ${others})
endif()
file(COPY_FILE "${ZIP}" "${release_folder}/${zip_name}" ONLY_IF_DIFFERENT)
