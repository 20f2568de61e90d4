# 32-bit Windows (x86): i686-w64-mingw32, in the threading flavour MINGW_THREADS
# (win32 unless set; see mingw.cmake).
set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include("${CMAKE_CURRENT_LIST_DIR}/mingw.cmake")
