# cmake -DEMULATOR=<wine> -DLAUNCHER=<PowerShellHost.exe> -DARGUMENTS=<a;b> -DSTATUS=<exit status>
#       -DSTDOUT=<stdout> -DSTDERR=<text> -DWORK=<folder> -DNOT_TESTED=<file> -P run_powershell.cmake
# Runs PowerShell (LAUNCHER through EMULATOR, with ARGUMENTS, in the current
# folder) and checks its exit status, all of its stdout (its line ends made
# \n, without the last) and that its stderr holds STDERR. Where the set-up
# wrote NOT_TESTED, it says that line, which the test takes as a skip.
# - PowerShell under Wine runs nothing when its standard input is not a
#   terminal, and dies on one of no size: it runs under script(1), on a
#   terminal of 200 columns and 50 rows, its stdout and stderr going to files
#   in WORK.
# - Under load it sometimes dies as it starts, with "Internal CLR error"
#   (0x80131506): such a run, and only such, is tried again, up to 5 times.
cmake_minimum_required(VERSION 3.25)
if(EXISTS "${NOT_TESTED}")
  file(STRINGS "${NOT_TESTED}" line LIMIT_COUNT 1)
  message("${line}")
  return()
endif()
if(NOT EXISTS "${LAUNCHER}")
  message(FATAL_ERROR "${LAUNCHER} is missing: the build sets PowerShell up (tests/powershell/set_up.cmake)")
endif()

# quoted(WORD OUTPUT): WORD as one word of sh.
function(quoted word output)
  string(REPLACE "'" "'\\''" word "${word}")
  set(${output} "'${word}'" PARENT_SCOPE)
endfunction()
set(command "")
foreach(word IN LISTS EMULATOR LAUNCHER ARGUMENTS)
  quoted("${word}" word)
  string(APPEND command " ${word}")
endforeach()
file(MAKE_DIRECTORY "${WORK}")
quoted("${WORK}/stdout" out)
quoted("${WORK}/stderr" err)
find_program(SCRIPT script REQUIRED)

foreach(try RANGE 1 5)
  file(REMOVE "${WORK}/stdout" "${WORK}/stderr")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env SHELL=/bin/sh
            "${SCRIPT}" -qec "stty cols 200 rows 50 && exec${command} >${out} 2>${err}" /dev/null
    RESULT_VARIABLE status OUTPUT_VARIABLE terminal ERROR_VARIABLE terminal)
  set(stdout "")
  set(stderr "")
  if(EXISTS "${WORK}/stdout")
    file(READ "${WORK}/stdout" stdout)
  endif()
  if(EXISTS "${WORK}/stderr")
    file(READ "${WORK}/stderr" stderr)
  endif()
  if(NOT stderr MATCHES "Internal CLR error")
    break()
  endif()
  message("PowerShell died as it started, with an Internal CLR error (try ${try} of 5):\n${stderr}")
endforeach()
string(REPLACE "\r\n" "\n" stdout "${stdout}")
string(REGEX REPLACE "\n$" "" stdout "${stdout}")
string(FIND "${stderr}" "${STDERR}" found)
if(NOT status STREQUAL STATUS OR NOT stdout STREQUAL STDOUT OR found EQUAL -1)
  message(FATAL_ERROR "PowerShell ${ARGUMENTS} exited with ${status} (expected ${STATUS}), printed\n"
                      "'${stdout}' (expected '${STDOUT}')\nand on stderr\n'${stderr}' "
                      "(expected to hold '${STDERR}')\n(on the terminal: '${terminal}')")
endif()
