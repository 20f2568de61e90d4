#pragma once

// How mastervolume loads a DLL by full path, so that only the named file is
// loaded: neither the current directory nor PATH can put another one in its place.

#include <windows.h>

namespace mastervolume {

// Whether LoadLibraryExW takes the LOAD_LIBRARY_SEARCH_* flags: Windows 8 and
// later, and Vista and 7 with update KB2533623, which is what adds
// AddDllDirectory to kernel32. Without it those flags fail with
// ERROR_INVALID_PARAMETER.
bool DllSearchFlagsAvailable();

// Loads the DLL at `fullPath` (a full path, never searched for), or answers
// nullptr with GetLastError set. With the search flags, the DLL's own imports
// come from its folder and System32 only; without them, the system's standard
// order applies to the imports, starting in the DLL's folder.
HMODULE LoadDllByFullPath(const wchar_t* fullPath, bool searchFlagsAvailable);

}  // namespace mastervolume
