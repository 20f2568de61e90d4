# cmake -DSOURCE=<source tree> -DDIST=<dist> -DARCHES=<x86;x64;arm64> -DWORK=<folder>
#       -P nuget_package.cmake
# Run by scripts/build-dist.sh once every architecture is in DIST: makes the
# NuGet package of the release, DIST/Quorbelmitrane.Native.<version>.nupkg,
# for .NET programs. It holds each architecture's DIST/<arch>/bin/quorbelmitrane.dll
# as runtimes/win-<arch>/native/quorbelmitrane.dll (the SDK copies the one of
# the program's runtime identifier; a portable program's runtime loads the one
# of its process), the package README (nuget/README.md), the LICENSE, and the
# .targets that gives .NET Framework projects the DLL of their platform
# (nuget/Quorbelmitrane.Native.targets, as buildTransitive/net462/), with no
# managed assembly. Its version is the zips' (DIST/quorbelmitrane-<version>-<arch>.zip),
# which is the project's.
# - A .nupkg is a zip (Open Packaging Conventions): the nuspec at its root,
#   [Content_Types].xml and _rels/.rels, and the files. It is written the way
#   release_zip.cmake writes the zips, so that the same commit gives the same
#   bytes: one time for every entry (release_epoch.cmake), sorted entries,
#   mode 0644, no folder entries (NuGet's own packer writes none), no extra
#   fields (-X), zip's options from here alone.
# - It is made in WORK and goes into DIST only where its bytes changed, and
#   the packages of other versions there go.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/release_epoch.cmake")
set(package_id Quorbelmitrane.Native)

# The version of the zips, which every architecture's must share.
set(version "")
foreach(arch IN LISTS ARCHES)
  set(dll "${DIST}/${arch}/bin/quorbelmitrane.dll")
  file(GLOB zips RELATIVE "${DIST}" "${DIST}/quorbelmitrane-*-${arch}.zip")
  list(LENGTH zips zip_count)
  if(NOT EXISTS "${dll}" OR NOT zip_count EQUAL 1)
    message(FATAL_ERROR "${DIST} does not hold the release of ${arch} (${dll} and one zip): "
                        "scripts/build-dist.sh builds it")
  endif()
  string(REGEX REPLACE "^quorbelmitrane-(.*)-${arch}\\.zip$" "\\1" arch_version "${zips}")
  if(version STREQUAL "")
    set(version "${arch_version}")
  elseif(NOT arch_version STREQUAL version)
    message(FATAL_ERROR "the zips in ${DIST} are of versions ${version} and ${arch_version}: "
                        "build every architecture from one source tree")
  endif()
endforeach()

file(STRINGS "${SOURCE}/LICENSE" copyright REGEX "^Copyright " LIMIT_COUNT 1)
# As XML text in the nuspec.
string(REPLACE "&" "&amp;" copyright "${copyright}")
string(REPLACE "<" "&lt;" copyright "${copyright}")
string(REPLACE ">" "&gt;" copyright "${copyright}")

set(stage "${WORK}/stage")
file(REMOVE_RECURSE "${stage}")
set(PACKAGE_ID "${package_id}")
set(PACKAGE_VERSION "${version}")
set(PACKAGE_COPYRIGHT "${copyright}")
configure_file("${SOURCE}/nuget/package.nuspec.in" "${stage}/${package_id}.nuspec" @ONLY)
file(COPY_FILE "${SOURCE}/nuget/README.md" "${stage}/README.md")
# For .NET Framework projects, which take nothing from runtimes/: NuGet
# imports it into every project that references the package, directly or
# through another (buildTransitive), targeting net462 or a later .NET Framework.
file(MAKE_DIRECTORY "${stage}/buildTransitive/net462")
file(COPY_FILE "${SOURCE}/nuget/${package_id}.targets" "${stage}/buildTransitive/net462/${package_id}.targets")
# Every other framework imports nothing: without this empty group, NuGet would
# take the package as one for .NET Framework alone and warn (NU1701) in a
# .NET 5 or later project.
file(TOUCH "${stage}/buildTransitive/_._")
file(COPY_FILE "${SOURCE}/LICENSE" "${stage}/LICENSE")
foreach(arch IN LISTS ARCHES)
  file(MAKE_DIRECTORY "${stage}/runtimes/win-${arch}/native")
  file(COPY_FILE "${DIST}/${arch}/bin/quorbelmitrane.dll"
       "${stage}/runtimes/win-${arch}/native/quorbelmitrane.dll")
endforeach()
# What the packaging conventions ask of every package: the content type of
# each part (by extension, and LICENSE by name), and the relationship that
# names the nuspec as the package's manifest.
file(WRITE "${stage}/[Content_Types].xml"
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
  "  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />\n"
  "  <Default Extension=\"nuspec\" ContentType=\"application/octet\" />\n"
  "  <Default Extension=\"md\" ContentType=\"application/octet\" />\n"
  "  <Default Extension=\"dll\" ContentType=\"application/octet\" />\n"
  "  <Default Extension=\"targets\" ContentType=\"application/octet\" />\n"
  "  <Default Extension=\"_\" ContentType=\"application/octet\" />\n"
  "  <Override PartName=\"/LICENSE\" ContentType=\"application/octet\" />\n"
  "</Types>\n")
file(WRITE "${stage}/_rels/.rels"
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
  "  <Relationship Type=\"http://schemas.microsoft.com/packaging/2010/07/manifest\" "
  "Target=\"/${package_id}.nuspec\" Id=\"manifest\" />\n"
  "</Relationships>\n")

release_epoch("${SOURCE}" epoch epoch_origin)
# In lexicographic order, as file(GLOB_RECURSE) lists them.
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
list(TRANSFORM entries PREPEND "${stage}/" OUTPUT_VARIABLE paths)
file(CHMOD ${paths} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND touch -d "@${epoch}" -- ${paths} COMMAND_ERROR_IS_FATAL ANY)

find_program(ZIP_EXECUTABLE zip)
if(NOT ZIP_EXECUTABLE)
  message(FATAL_ERROR "zip (Info-ZIP) is needed to make the NuGet package "
                      "(scripts/install-deps.sh installs it)")
endif()
set(package_name "${package_id}.${version}.nupkg")
set(package "${WORK}/${package_name}")
file(REMOVE "${package}")  # zip would add to it
# A zip entry's time is a local time: UTC here. -nw: the names are not
# patterns ([Content_Types].xml); -D: no folder entries.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=ZIPOPT --unset=ZIP TZ=UTC0
                        "${ZIP_EXECUTABLE}" -X -D -nw -q "${package}" ${entries}
                WORKING_DIRECTORY "${stage}"
                COMMAND_ERROR_IS_FATAL ANY)

file(GLOB others "${DIST}/${package_id}.*.nupkg")
list(REMOVE_ITEM others "${DIST}/${package_name}")
if(others)
  file(REMOVE ${others})
endif()
file(COPY_FILE "${package}" "${DIST}/${package_name}" ONLY_IF_DIFFERENT)
message(STATUS "Dated the entries of ${package_name} @${epoch} (${epoch_origin})")
