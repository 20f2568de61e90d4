# cmake -DEMULATOR=<wine> -DPROGRAM=<exe> -DSTATUS=<exit status> -DSTDOUT=<stdout> -DSTDERR=<text>
#       -P run_example.cmake
# Runs PROGRAM through EMULATOR and checks its exit status, all of its stdout
# (without the trailing line end) and that its stderr holds STDERR.
execute_process(COMMAND ${EMULATOR} "${PROGRAM}"
                RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
string(REPLACE "\r\n" "\n" stdout "${stdout}")
string(REGEX REPLACE "\n$" "" stdout "${stdout}")
string(FIND "${stderr}" "${STDERR}" found)
if(NOT status STREQUAL STATUS OR NOT stdout STREQUAL STDOUT OR found EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} exited with ${status} (expected ${STATUS}), printed\n"
                      "'${stdout}' (expected '${STDOUT}')\nand on stderr\n'${stderr}' "
                      "(expected to hold '${STDERR}')")
endif()
