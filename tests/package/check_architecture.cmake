# cmake -DPRESETS=<the library's CMakePresets.json> -DARCH=<x86|x64|arm64>
#       -DPACKAGE_DIR=<dist/arch/lib/cmake/quorbelmitrane> -DWORK=<scratch folder>
#       -P check_architecture.cmake
# The CMake package of ARCH serves every consumer that builds for ARCH and
# turns away every other one, saying why: consumers configured with each
# preset's toolchain file, and consumers as users configure them, natively on
# Windows or in cross builds, with MinGW, clang and clang-cl, each in the
# table below.
#
# Native builds on Windows cannot run here. A native consumer is configured
# with the compiler it would have there (MSYS2's MINGW32 gcc is
# i686-w64-mingw32-gcc, llvm-mingw's aarch64 clang a wrapper that passes
# --target, clang-cl a wrapper in cl mode); then, after project(), what CMake
# on Windows knows differently replaces what the cross build knew: it is not
# cross-compiling, and CMAKE_SYSTEM_PROCESSOR (and CMAKE_HOST_SYSTEM_PROCESSOR)
# name the host's CPU, AMD64 or ARM64, whatever the compiler builds for.
# Everything else (the compiler's identification, its architecture ID, its
# pointer size) CMake reads from the compiler itself, as it does on Windows.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/consumer/CMakeLists.txt" "cmake_minimum_required(VERSION 3.21)
project(consumer LANGUAGES \${CONSUMER_LANGUAGES})
find_package(quorbelmitrane 1.0 CONFIG REQUIRED)
")

# consumer(NAME BUILDS_FOR [TOOLCHAIN FILE] [COMPILER NAME [RUNS COMMAND...]]
#          [CC "COMPILER ARGUMENT..."] [FLAGS "FLAG..."] [TARGET TRIPLE]
#          [ARCHIVER PROGRAM] [PROCESSOR CPU] [NATIVE_ON CPU]):
# configures a consumer that builds for BUILDS_FOR (x86, x64, arm64, arm;
# "unknown" where nothing tells), which the package must serve when
# BUILDS_FOR is ARCH and turn away, naming why, otherwise. The consumer is
# configured with the preset's toolchain FILE, or with one of its own for
# Windows that names the C compiler NAME (a program on PATH, or one that RUNS
# COMMAND with the arguments it is given), the C FLAGS it starts with
# (CMAKE_C_FLAGS_INIT), its TARGET, its ARCHIVER and the PROCESSOR; with CC
# it names no compiler, and CMake takes the compiler and its arguments from
# the environment's CC. With neither it enables no language (LANGUAGES NONE).
# NATIVE_ON: built natively on Windows on that CPU, as above.
function(consumer name builds_for)
  cmake_parse_arguments(PARSE_ARGV 2 "" "" "TOOLCHAIN;COMPILER;CC;FLAGS;TARGET;ARCHIVER;PROCESSOR;NATIVE_ON" "RUNS")
  set(folder "${WORK}/${name}")
  set(toolchain "${_TOOLCHAIN}")
  set(languages NONE)
  if(NOT toolchain)
    set(toolchain "${folder}/toolchain.cmake")
    set(settings "set(CMAKE_SYSTEM_NAME Windows)\n"
                 "set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)\n")
    if(_COMPILER AND _RUNS)
      list(JOIN _RUNS " " command)
      file(WRITE "${folder}/bin/${_COMPILER}" "#!/bin/sh\nexec ${command} \"$@\"\n")
      file(CHMOD "${folder}/bin/${_COMPILER}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
      set(_COMPILER "${folder}/bin/${_COMPILER}")
    endif()
    if(_COMPILER)
      list(APPEND settings "set(CMAKE_C_COMPILER \"${_COMPILER}\")\n")
      set(languages C)
    elseif(_CC)
      set(languages C)
    endif()
    if(_FLAGS)
      list(APPEND settings "set(CMAKE_C_FLAGS_INIT \"${_FLAGS}\")\n")
    endif()
    if(_TARGET)
      list(APPEND settings "set(CMAKE_C_COMPILER_TARGET ${_TARGET})\n")
    endif()
    if(_ARCHIVER)
      list(APPEND settings "set(CMAKE_AR ${_ARCHIVER})\n")
    endif()
    if(_PROCESSOR)
      list(APPEND settings "set(CMAKE_SYSTEM_PROCESSOR ${_PROCESSOR})\n")
    endif()
    list(JOIN settings "" settings)
    file(WRITE "${toolchain}" "${settings}")
  elseif(_COMPILER OR _RUNS OR _CC OR _FLAGS OR _TARGET OR _ARCHIVER OR _PROCESSOR)
    message(FATAL_ERROR "consumer ${name}: a preset's toolchain file names the compiler, target and processor")
  else()
    set(languages C)
  endif()
  set(native)
  if(_NATIVE_ON)
    file(WRITE "${folder}/native.cmake" "set(CMAKE_CROSSCOMPILING FALSE)
set(CMAKE_SYSTEM_PROCESSOR ${_NATIVE_ON})
set(CMAKE_HOST_SYSTEM_PROCESSOR ${_NATIVE_ON})
")
    set(native "-DCMAKE_PROJECT_INCLUDE=${folder}/native.cmake")
  endif()
  # (CC empty for the others, whatever the caller's.)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "CC=${_CC}"
                          "${CMAKE_COMMAND}" -S "${WORK}/consumer" -B "${folder}/build" -G Ninja
                          "--toolchain=${toolchain}" ${native} "-DCONSUMER_LANGUAGES=${languages}"
                          "-Dquorbelmitrane_DIR=${PACKAGE_DIR}"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX MATCH "version: [^\n]*" why "${output}")
  if(builds_for STREQUAL "unknown")
    set(expected_why "version: [0-9.]+ \\(${ARCH}; turned away, since nothing tells this consumer's architecture")
  else()
    set(expected_why "version: [0-9.]+ \\(${ARCH}, not ${builds_for}\\)")
  endif()
  if(builds_for STREQUAL ARCH AND failed)
    message(SEND_ERROR "the ${ARCH} package turned away the ${ARCH} consumer ${name}:\n${output}")
  elseif(NOT builds_for STREQUAL ARCH AND NOT failed)
    message(SEND_ERROR "the ${ARCH} package served the consumer ${name}, which builds for ${builds_for}")
  elseif(NOT builds_for STREQUAL ARCH AND NOT why MATCHES "^${expected_why}")
    message(SEND_ERROR "the ${ARCH} package turned away the consumer ${name}, which builds for "
                       "${builds_for}, but not saying why ('${expected_why}'):\n${output}")
  elseif(failed)
    message(STATUS "the ${ARCH} package turned away ${name} (${why})")
  else()
    message(STATUS "the ${ARCH} package served ${name}")
  endif()
endfunction()

# toolchain_of(OUTPUT PRESET): the toolchain file of the configure preset,
# its own or one it inherits.
file(READ "${PRESETS}" presets)
get_filename_component(source_dir "${PRESETS}" DIRECTORY)
function(toolchain_of output preset)
  string(JSON count LENGTH "${presets}" configurePresets)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${presets}" configurePresets ${i} name)
    if(NOT name STREQUAL preset)
      continue()
    endif()
    string(JSON toolchain ERROR_VARIABLE none GET "${presets}" configurePresets ${i} toolchainFile)
    if(NOT none)
      string(REPLACE "\${sourceDir}" "${source_dir}" toolchain "${toolchain}")
      set(${output} "${toolchain}" PARENT_SCOPE)
      return()
    endif()
    string(JSON inherits ERROR_VARIABLE none GET "${presets}" configurePresets ${i} inherits)
    if(inherits MATCHES "^\\[")
      string(JSON parents LENGTH "${inherits}")
      math(EXPR parents "${parents} - 1")
      set(names)
      foreach(p RANGE ${parents})
        string(JSON parent GET "${inherits}" ${p})
        list(APPEND names "${parent}")
      endforeach()
    else()
      set(names "${inherits}")
    endif()
    foreach(parent IN LISTS names)
      toolchain_of(found "${parent}")
      if(found)
        set(${output} "${found}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${output} "" PARENT_SCOPE)
endfunction()

# The architectures: the presets that install a library (inherit "library").
set(arches)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${i} name)
  string(JSON inherits ERROR_VARIABLE none GET "${presets}" configurePresets ${i} inherits)
  if(inherits MATCHES "\"library\"")
    list(APPEND arches ${name})
  endif()
endforeach()
if(NOT ARCH IN_LIST arches)
  message(FATAL_ERROR "${PRESETS} has no preset of the architecture ${ARCH} (only: ${arches})")
endif()

foreach(preset IN LISTS arches)
  toolchain_of(toolchain ${preset})
  consumer(Preset.${preset} ${preset} TOOLCHAIN "${toolchain}")
endforeach()

set(clang clang-19)
set(clang_cl ${clang} --driver-mode=cl)
# name                            builds for  how it is configured
consumer(NativeMinGW32OnAMD64      x86     COMPILER i686-w64-mingw32-gcc NATIVE_ON AMD64)
consumer(NativeMinGW64OnAMD64      x64     COMPILER x86_64-w64-mingw32-gcc NATIVE_ON AMD64)
consumer(NativeMinGW64OnARM64      x64     COMPILER x86_64-w64-mingw32-gcc NATIVE_ON ARM64)
consumer(NativeLlvmMinGWArm64OnARM64 arm64 COMPILER aarch64-w64-mingw32-clang
                                           RUNS ${clang} --target=aarch64-w64-mingw32 NATIVE_ON ARM64)
consumer(NativeLlvmMinGWX86OnARM64 x86     COMPILER i686-w64-mingw32-clang
                                           RUNS ${clang} --target=i686-w64-mingw32 NATIVE_ON ARM64)
consumer(CrossMinGW64NoProcessor   x64     COMPILER x86_64-w64-mingw32-gcc)
consumer(CrossMinGW32NoProcessor   x86     COMPILER i686-w64-mingw32-gcc)
consumer(CrossClangArm64NoProcessor arm64  COMPILER ${clang} TARGET aarch64-w64-mingw32)
# The target in the flags, or in CC with the compiler, and not in CMAKE_C_COMPILER_TARGET.
consumer(CrossClangArm64InFlags    arm64   COMPILER ${clang} FLAGS --target=aarch64-w64-mingw32)
consumer(CrossClangX64InFlags      x64     COMPILER ${clang} FLAGS --target=x86_64-w64-mingw32)
consumer(CrossClangX86InFlags      x86     COMPILER ${clang} FLAGS --target=i686-w64-mingw32)
consumer(CrossClangArm64InCC       arm64   CC "${clang} --target=aarch64-w64-mingw32")
consumer(CrossClangX64InCC         x64     CC "${clang} --target=x86_64-w64-mingw32")
consumer(CrossClangX86InCC         x86     CC "${clang} --target=i686-w64-mingw32")
consumer(CrossMinGW64WithM32       x86     COMPILER x86_64-w64-mingw32-gcc FLAGS -m32)
consumer(NativeLlvmMinGWArm64InFlagsOnARM64 arm64 COMPILER x86_64-w64-mingw32-clang
                                           RUNS ${clang} --target=x86_64-w64-mingw32
                                           FLAGS --target=aarch64-w64-mingw32 NATIVE_ON ARM64)
consumer(CrossClangThumbv7         arm     COMPILER ${clang} TARGET thumbv7-w64-mingw32 PROCESSOR armv7)
consumer(CrossClangArmv7           arm     COMPILER ${clang} TARGET armv7-w64-mingw32 PROCESSOR arm)
consumer(CrossClangArm64EC         x64     COMPILER ${clang} TARGET arm64ec-pc-windows-msvc PROCESSOR ARM64)
consumer(NativeClangClX86OnAMD64   x86     COMPILER clang-cl RUNS ${clang_cl} --target=i686-pc-windows-msvc
                                           NATIVE_ON AMD64)
consumer(NativeClangClX64OnARM64   x64     COMPILER clang-cl RUNS ${clang_cl} --target=x86_64-pc-windows-msvc
                                           NATIVE_ON ARM64)
consumer(NativeClangClArm64OnAMD64 arm64   COMPILER clang-cl RUNS ${clang_cl} --target=aarch64-pc-windows-msvc
                                           NATIVE_ON AMD64)
# (CMake 3.25 archives ARM64EC objects for /machine:ARM64X, which llvm-lib 14 does not know.)
consumer(NativeClangClArm64ECOnARM64 x64   COMPILER clang-cl RUNS ${clang_cl} --target=arm64ec-pc-windows-msvc
                                           ARCHIVER llvm-lib-19 NATIVE_ON ARM64)
consumer(NativeClangClArmv7OnARM64 arm     COMPILER clang-cl RUNS ${clang_cl} --target=thumbv7-pc-windows-msvc
                                           NATIVE_ON ARM64)
consumer(CrossNoLanguageX64        x64     PROCESSOR x86_64)
consumer(CrossNoLanguageAMD64      x64     PROCESSOR AMD64)
consumer(CrossNoLanguageX86        x86     PROCESSOR i686)
consumer(CrossNoLanguageArm64      arm64   PROCESSOR aarch64)
consumer(CrossNoLanguageNoProcessor unknown)
consumer(NativeNoLanguageOnAMD64   unknown NATIVE_ON AMD64)
consumer(NativeNoLanguageOnARM64   unknown NATIVE_ON ARM64)
