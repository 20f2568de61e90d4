# cmake -DDOTNET=<dotnet> -DHOME_DIR=<cache>/quorbelmitrane/powershell-<version>
#       -DVERSION=<7.6.9> -DARCH=<x86|x64> -DRUNTIME_VERSION=<10.0.12> -DSOURCE=<tests/powershell>
#       -DNOT_TESTED=<file> -P set_up.cmake
# Sets up PowerShell VERSION for ARCH in HOME_DIR, once, saying so first:
# - HOME_DIR/pwsh: the Windows build of the PowerShell .NET tool
#   (tools/net10.0/any/win of its package, downloaded by a restore);
# - HOME_DIR/ARCH: the launcher (SOURCE/launcher) published self-contained
#   for win-ARCH, with links to ../pwsh (which it runs) and ../pwsh/ref (the
#   reference assemblies that Add-Type compiles against) beside it, and the
#   stamp .set-up, written last, which names what it was made from.
# A step already done is not done again. Where PowerShell cannot be had (the
# download or the publish fails), it writes the line that the verdict shows,
# "PowerShell: NOT TESTED (why)", into NOT_TESTED, says why, and ends with 0,
# so that the build goes on; where it can, it removes that file.
cmake_minimum_required(VERSION 3.25)
include("${SOURCE}/../nuget/dotnet_environment.cmake")

file(GLOB launcher_files "${SOURCE}/launcher/*")
list(SORT launcher_files)
set(made_from "PowerShell ${VERSION}, .NET ${RUNTIME_VERSION}")
foreach(file IN LISTS launcher_files)
  file(SHA256 "${file}" hash)
  string(APPEND made_from ", ${hash}")
endforeach()

file(MAKE_DIRECTORY "${HOME_DIR}")
file(LOCK "${HOME_DIR}.lock" TIMEOUT 900)
set(pwsh "${HOME_DIR}/pwsh")
set(launcher "${HOME_DIR}/${ARCH}")
set(pwsh_made "")
set(launcher_made "")
if(EXISTS "${pwsh}/.set-up")
  file(READ "${pwsh}/.set-up" pwsh_made)
endif()
if(EXISTS "${launcher}/.set-up")
  file(READ "${launcher}/.set-up" launcher_made)
endif()
if(pwsh_made STREQUAL "PowerShell ${VERSION}" AND launcher_made STREQUAL made_from)
  file(REMOVE "${NOT_TESTED}")
  return()
endif()

# What it takes, as measured (each architecture's launcher is 111 to 118 MB).
set(what "the .NET 10 runtime for ${ARCH}'s launcher, a download of about 100 MB, 115 MB on disk")
if(NOT pwsh_made STREQUAL "PowerShell ${VERSION}")
  set(what "PowerShell's package, a download of 43 MB, 58 MB on disk, and ${what}")
endif()
message(NOTICE "set_up.cmake: setting up PowerShell ${VERSION} for ${ARCH} in ${HOME_DIR} "
               "(once: ${what}; it took 3 to 5 s on a shared 15-core machine, 2027-01-04)")
set(work "${HOME_DIR}/work-${ARCH}")
file(REMOVE_RECURSE "${work}")
dotnet_environment("${work}/packages" "${work}/temp" environment)

# not_tested(WHY LOG): the verdict's line, and why, with LOG (the output of
# the step that failed) kept beside HOME_DIR.
macro(not_tested why log)
  file(WRITE "${HOME_DIR}/${ARCH}-set-up.log" "${log}")
  file(WRITE "${NOT_TESTED}" "PowerShell: NOT TESTED (${why})\n")
  message(NOTICE "set_up.cmake: ${why}: see ${HOME_DIR}/${ARCH}-set-up.log")
  file(REMOVE_RECURSE "${work}")
  return()
endmacro()

if(NOT pwsh_made STREQUAL "PowerShell ${VERSION}")
  set(POWERSHELL_VERSION "${VERSION}")
  configure_file("${SOURCE}/download/Download.csproj.in" "${work}/download/Download.csproj" @ONLY)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${environment} "${DOTNET}" restore "${work}/download" -nodeReuse:false
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(tool "${work}/packages/powershell/${VERSION}/tools/net10.0/any/win")
  if(failed OR NOT EXISTS "${tool}/pwsh.dll")
    not_tested("the .NET tool PowerShell ${VERSION} could not be downloaded" "${output}")
  endif()
  file(REMOVE_RECURSE "${pwsh}")
  file(RENAME "${tool}" "${pwsh}")
  file(WRITE "${pwsh}/.set-up" "PowerShell ${VERSION}")
endif()

file(REMOVE_RECURSE "${launcher}")
file(COPY ${launcher_files} DESTINATION "${work}/launcher")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${environment}
          "${DOTNET}" publish "${work}/launcher" -c Release -r win-${ARCH} --self-contained
          -o "${launcher}" -warnaserror -nodeReuse:false -p:UseSharedCompilation=false
          -p:RuntimeFrameworkVersion=${RUNTIME_VERSION}
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
  file(REMOVE_RECURSE "${launcher}")
  not_tested("the launcher of PowerShell for ${ARCH} could not be published" "${output}")
endif()
file(CREATE_LINK ../pwsh "${launcher}/pwsh" SYMBOLIC)
file(CREATE_LINK ../pwsh/ref "${launcher}/ref" SYMBOLIC)
file(WRITE "${launcher}/.set-up" "${made_from}")
file(REMOVE_RECURSE "${work}")
file(REMOVE "${NOT_TESTED}")
