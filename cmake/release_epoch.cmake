# release_epoch(SOURCE_DIR EPOCH_VARIABLE ORIGIN_VARIABLE): the one time that
# every entry of a release archive carries, so that the same commit gives the
# same bytes: SOURCE_DATE_EPOCH when it is set, else the time of the commit
# when SOURCE_DIR is a git checkout, else 1980-01-01 00:00:00 UTC. A time
# outside what a zip entry holds is taken as the nearest it holds (1980-01-01
# for an earlier one), as reproducible-build tools do. Sets EPOCH_VARIABLE to
# it, in seconds since 1970, and ORIGIN_VARIABLE to where it came from.
# Included by release_zip.cmake and nuget_package.cmake.
function(release_epoch source_dir epoch_variable origin_variable)
  set(fallback_epoch 315532800)  # 1980-01-01 00:00:00 UTC, the earliest time a zip entry holds
  set(latest_epoch 4354819198)   # 2107-12-31 23:59:58 UTC, the latest (zip keeps even seconds)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(epoch_origin "SOURCE_DATE_EPOCH")
  elseif(EXISTS "${source_dir}/.git")
    find_program(GIT_EXECUTABLE git)
    if(NOT GIT_EXECUTABLE)
      message(FATAL_ERROR "git is needed to date the archive's entries by the commit of ${source_dir} "
                          "(scripts/install-deps.sh installs it), or set SOURCE_DATE_EPOCH")
    endif()
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${source_dir}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch ERROR_VARIABLE git_error RESULT_VARIABLE git_failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(git_failed)
      message(FATAL_ERROR "could not read the commit time of ${source_dir} (set SOURCE_DATE_EPOCH "
                          "instead): ${git_error}")
    endif()
    set(epoch_origin "the commit's time")
  else()
    set(epoch ${fallback_epoch})
    set(epoch_origin "not a git checkout")
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${epoch_origin} is '${epoch}': the archive needs a time in seconds since "
                        "1970-01-01 00:00:00 UTC")
  elseif(epoch LESS fallback_epoch)
    string(APPEND epoch_origin " @${epoch}, before the earliest time a zip holds")
    set(epoch ${fallback_epoch})
  elseif(epoch GREATER latest_epoch)
    string(APPEND epoch_origin " @${epoch}, after the latest time a zip holds")
    set(epoch ${latest_epoch})
  endif()
  set(${epoch_variable} ${epoch} PARENT_SCOPE)
  set(${origin_variable} "${epoch_origin}" PARENT_SCOPE)
endfunction()
