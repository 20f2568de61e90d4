# cmake -DDOTNET=<dotnet> -DPACKAGE=<dist/Quorbelmitrane.Native.<version>.nupkg>
#       -DPACKAGE_ID=<Quorbelmitrane.Native> -DPACKAGES=<packages folder>
#       -DPROJECTS=<folder> -DPROGRAMS=<name;...> -DOUTPUT=<folder> -DRID=<win-x64>
#       -DSELF_CONTAINED=ON|OFF -DRUNTIME_VERSION=<10.0.12>
#       [-DFAKE_MANIFEST=<file> -DFAKE_DLL=<file>]
#       -P publish.cmake
# Publishes each program PROJECTS/<name> for RID into OUTPUT/<name> with the
# real SDK, restoring the package from the release folder, which the
# nuget.config above the projects names, as a user's project restores it. Any
# warning fails the publish, those of the restore (NU*) among them. A program
# whose name ends in _with_fake gets FAKE_MANIFEST embedded as its application
# manifest, and FAKE_DLL beside it: the fake Core Audio then serves the
# process, as it serves the C tests' programs. The properties of each program
# are in its project.
# - The packages of the restore go into PACKAGES, not the user's own folder;
#   NuGet takes a package it holds there by id and version alone, so that the
#   package's folder there, and what the projects restored from it, are
#   removed whenever PACKAGE's bytes changed.
# - The SDK runs in the environment of dotnet_environment.cmake.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/dotnet_environment.cmake")
if(NOT EXISTS "${PACKAGE}")
  message(FATAL_ERROR "${PACKAGE} is missing: scripts/build-dist.sh makes it when it builds "
                      "every architecture (./run.sh and ./test.sh do)")
endif()

string(TOLOWER "${PACKAGE_ID}" package_folder)  # NuGet's name of its folder
file(SHA256 "${PACKAGE}" package_hash)
set(package_hash_file "${PACKAGES}/${package_folder}.sha256")
set(restored_hash "")
if(EXISTS "${package_hash_file}")
  file(READ "${package_hash_file}" restored_hash)
endif()
if(NOT restored_hash STREQUAL package_hash)
  # And the projects' restores, which would otherwise find the package
  # folder made again by the first and keep the assets of the old one.
  foreach(program IN LISTS PROGRAMS)
    file(REMOVE_RECURSE "${PROJECTS}/${program}/obj")
  endforeach()
  file(REMOVE_RECURSE "${PACKAGES}/${package_folder}")
  file(WRITE "${package_hash_file}" "${package_hash}")
endif()

# What the SDK leaves in TMPDIR stays in the build tree, and goes with the publish.
set(sdk_temp "${OUTPUT}/sdk-temp")
dotnet_environment("${PACKAGES}" "${sdk_temp}" sdk_environment)

if(SELF_CONTAINED)
  set(deployment --self-contained)
else()
  # No application host: the SDK here has none for every identifier.
  set(deployment --no-self-contained -p:UseAppHost=false)
endif()

foreach(program IN LISTS PROGRAMS)
  set(out "${OUTPUT}/${program}")
  set(extra)
  if(program MATCHES "_with_fake$")
    set(extra "-p:ApplicationManifest=${FAKE_MANIFEST}")
  endif()
  file(REMOVE_RECURSE "${out}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${sdk_environment}
            "${DOTNET}" publish "${PROJECTS}/${program}" -c Release -r ${RID} ${deployment}
            -o "${out}" -warnaserror -nodeReuse:false
            -p:UseSharedCompilation=false -p:RuntimeFrameworkVersion=${RUNTIME_VERSION}
            -p:InvariantGlobalization=true -p:DisableTransitiveFrameworkReferenceDownloads=true
            ${extra}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "dotnet publish of ${program} for ${RID} failed:\n${output}")
  endif()
  if(program MATCHES "_with_fake$")
    file(COPY "${FAKE_DLL}" DESTINATION "${out}")
  endif()
  # The build's own copy of the program (and of the runtime) is not run.
  file(REMOVE_RECURSE "${PROJECTS}/${program}/bin")
  # Self-contained programs carry the same runtime, some 70 MB each: a file of
  # the same size and bytes as the first program's is a hard link to it.
  if(NOT first_out)
    set(first_out "${out}")
  else()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${out}" "${out}/*")
    foreach(file IN LISTS files)
      if(NOT EXISTS "${first_out}/${file}" OR IS_SYMLINK "${out}/${file}")
        continue()
      endif()
      file(SIZE "${out}/${file}" size)
      file(SIZE "${first_out}/${file}" first_size)
      if(size EQUAL first_size)
        file(SHA256 "${out}/${file}" hash)
        file(SHA256 "${first_out}/${file}" first_hash)
        if(hash STREQUAL first_hash)
          file(REMOVE "${out}/${file}")
          file(CREATE_LINK "${first_out}/${file}" "${out}/${file}")
        endif()
      endif()
    endforeach()
  endif()
  message(STATUS "Published ${program} for ${RID} into ${out}")
endforeach()
file(REMOVE_RECURSE "${sdk_temp}")
