#include "mastervolume/dll_loading.h"

namespace mastervolume {

bool DllSearchFlagsAvailable() {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  return kernel32 != nullptr && GetProcAddress(kernel32, "AddDllDirectory") != nullptr;
}

HMODULE LoadDllByFullPath(const wchar_t* fullPath, bool searchFlagsAvailable) {
  const DWORD flags = searchFlagsAvailable
                          ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                          : LOAD_WITH_ALTERED_SEARCH_PATH;
  return LoadLibraryExW(fullPath, nullptr, flags);
}

}  // namespace mastervolume
