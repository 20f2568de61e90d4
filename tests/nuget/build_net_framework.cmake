# cmake -DDOTNET=<dotnet> -DPACKAGES=<packages folder> -DPROJECT=<folder> -DPROPERTIES=<a;b>
#       -DEXPECTED=<path=arch;...> -DDIST=<dist> -P build_net_framework.cmake
# Builds the .NET Framework project in PROJECT (made anew from what the tests
# configured there, its obj/ and output, and those of the library it may take,
# removed first) with the real SDK and
# -warnaserror, with the MSBuild properties PROPERTIES (Name=Value) written
# into the project, and checks every quorbelmitrane.dll that the build put in
# its output folder: EXPECTED lists each one, as its path there and the
# architecture whose DLL it must be, byte for byte the one of
# DIST/<arch>/bin, and no other may be there.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/dotnet_environment.cmake")

set(xml "")
foreach(property IN LISTS PROPERTIES)
  string(REGEX MATCH "^([^=]+)=(.*)$" property "${property}")
  string(APPEND xml "    <${CMAKE_MATCH_1}>${CMAKE_MATCH_2}</${CMAKE_MATCH_1}>\n")
endforeach()
file(READ "${PROJECT}/NetFramework.csproj.template" project)
string(REPLACE "@properties@\n" "${xml}" project "${project}")
file(WRITE "${PROJECT}/NetFramework.csproj" "${project}")

set(out "${PROJECT}/out")
# And those of the library it may take (PROJECT.library).
file(REMOVE_RECURSE "${PROJECT}/obj" "${PROJECT}/bin" "${PROJECT}.library/obj" "${PROJECT}.library/bin" "${out}")
dotnet_environment("${PACKAGES}" "${PROJECT}/sdk-temp" environment)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${environment}
          "${DOTNET}" build "${PROJECT}" -c Release -o "${out}" -warnaserror -nodeReuse:false
          -p:UseSharedCompilation=false
  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${PROJECT}/sdk-temp")
if(failed)
  message(FATAL_ERROR "dotnet build of ${PROJECT} (${PROPERTIES}) failed:\n${output}")
endif()
if(NOT EXISTS "${out}/NetFramework.exe")
  message(FATAL_ERROR "dotnet build of ${PROJECT} (${PROPERTIES}) made no NetFramework.exe:\n${output}")
endif()

# pe_machine(FILE OUTPUT): the machine field of FILE's PE header, as its
# architecture (x86, x64, arm64) or in hexadecimal.
function(pe_machine file output)
  file(READ "${file}" offset HEX OFFSET 60 LIMIT 4)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "0x\\4\\3\\2\\1" offset "${offset}")
  math(EXPR offset "${offset} + 4")
  file(READ "${file}" machine HEX OFFSET ${offset} LIMIT 2)
  string(REGEX REPLACE "^(..)(..)$" "\\2\\1" machine "${machine}")
  set(names 014c=x86 8664=x64 aa64=arm64)
  foreach(name IN LISTS names)
    if(name MATCHES "^${machine}=(.*)$")
      set(machine "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${output} "${machine}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE copies RELATIVE "${out}" "${out}/*quorbelmitrane.dll")
set(found)
foreach(copy IN LISTS copies)
  pe_machine("${out}/${copy}" machine)
  list(APPEND found "${copy}=${machine}")
endforeach()
list(SORT found)
list(SORT EXPECTED)
if(NOT found STREQUAL EXPECTED)
  message(FATAL_ERROR "with ${PROPERTIES}, the build put '${found}' in ${out}, where it should "
                      "have put '${EXPECTED}' (a path and the architecture of its DLL)")
endif()
foreach(copy IN LISTS EXPECTED)
  string(REGEX MATCH "^(.+)=(.+)$" copy "${copy}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${out}/${CMAKE_MATCH_1}"
                          "${DIST}/${CMAKE_MATCH_2}/bin/quorbelmitrane.dll" RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${out}/${CMAKE_MATCH_1} is not ${DIST}/${CMAKE_MATCH_2}/bin/quorbelmitrane.dll")
  endif()
endforeach()
