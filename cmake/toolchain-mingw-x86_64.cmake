# 64-bit Windows (x64): x86_64-w64-mingw32, in the threading flavour
# MINGW_THREADS (win32 unless set; see mingw.cmake).
set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw.cmake")
