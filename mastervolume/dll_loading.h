#pragma once

// How mastervolume loads a DLL by full path, so that only the named file is
// loaded: neither the current directory nor PATH can put another one in its
// place; and why it could not, in words.

#include <windows.h>

#include <string>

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

// Why the DLL at `fullPath` did not load, given the error LoadDllByFullPath
// left, as a line for the user: that it is not in this program's folder
// (which the line names); that it is built for another architecture than this
// program (and which one this program needs); else the system's message for
// the error.
std::wstring WhyNotLoaded(const std::wstring& fullPath, DWORD error);

}  // namespace mastervolume
