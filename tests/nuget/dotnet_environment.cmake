# kept_folder(OUTPUT NAME): sets OUTPUT to the folder NAME of what the
# scripts keep, ${XDG_CACHE_HOME:-~/.cache}/quorbelmitrane/NAME (the Wine
# prefix's folder; scripts/options.sh names it the same way).
function(kept_folder output name)
  if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(${output} "$ENV{XDG_CACHE_HOME}/quorbelmitrane/${name}" PARENT_SCOPE)
  else()
    set(${output} "$ENV{HOME}/.cache/quorbelmitrane/${name}" PARENT_SCOPE)
  endif()
endfunction()

# dotnet_environment(PACKAGES TEMP OUTPUT), for the scripts that run the .NET
# SDK: sets OUTPUT to the environment (NAME=VALUE ...) they run it in.
# - The packages of the restore go into PACKAGES, not the user's own folder.
# - The SDK's home (its NuGet configuration, download cache and first-run
#   marks) is ${XDG_CACHE_HOME:-~/.cache}/quorbelmitrane/dotnet, beside the
#   kept Wine prefix, rather than the user's home; the downloads of the
#   runtime packs stay there for the next tree.
# - What the SDK leaves in TMPDIR (a folder each process of it makes) goes
#   into TEMP, made anew here in the build tree; the caller removes it.
# - No build server outlives the command.
function(dotnet_environment packages temp output)
  kept_folder(cli_home dotnet)
  file(REMOVE_RECURSE "${temp}")
  file(MAKE_DIRECTORY "${temp}")
  set(${output}
    "DOTNET_CLI_HOME=${cli_home}" "NUGET_PACKAGES=${packages}" "TMPDIR=${temp}"
    DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
    MSBUILDDISABLENODEREUSE=1 DOTNET_CLI_USE_MSBUILD_SERVER=0
    PARENT_SCOPE)
endfunction()
