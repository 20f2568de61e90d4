// A C++ program as MinGW builds one by default: libgcc_s_*.dll and
// libstdc++-6.dll beside it and loaded at start-up, its exceptions unwound by
// them. It throws and catches an exception of its own, loads quorbelmitrane.dll
// from its own folder, calls it in get and set mode, frees it, and does it all
// again. Run where there is no playback device, every call must answer 0.
// Exit status: 0 done; 1 a call answered 1; 2 the DLL or its function could
// not be had; 3 the program's own exception was lost; 4 the runtime DLLs of a
// default MinGW build are not loaded (the test would show nothing).

#include <windows.h>

#include <quorbelmitrane.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

bool ThrowsAndCatches() {
  try {
    throw std::runtime_error("the host's own");
  } catch (const std::runtime_error& error) {
    return std::string(error.what()) == "the host's own";
  }
  return false;
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

}  // namespace

int main() {
#if defined(__i386__)
  const wchar_t* const unwinder = L"libgcc_s_dw2-1.dll";
#else
  const wchar_t* const unwinder = L"libgcc_s_seh-1.dll";
#endif
  if (GetModuleHandleW(unwinder) == nullptr || GetModuleHandleW(L"libstdc++-6.dll") == nullptr) {
    std::fputs("not linked against the shared MinGW runtime\n", stderr);
    return 4;
  }
  for (int load = 0; load < 3; ++load) {
    if (!ThrowsAndCatches()) {
      return 3;
    }
    const HMODULE dll = LoadLibraryW((OwnFolder() + L"quorbelmitrane.dll").c_str());
    const auto function = dll ? reinterpret_cast<VistaSoundVolumeProc>(reinterpret_cast<void (*)()>(
                                    GetProcAddress(dll, "VistaSoundVolume")))
                              : nullptr;
    if (function == nullptr) {
      return 2;
    }
    for (int call = 0; call < 10; ++call) {
      float level = 0.5f;
      if (function(call % 2, &level) != 0) {
        return 1;
      }
    }
    FreeLibrary(dll);
  }
  if (!ThrowsAndCatches()) {
    return 3;
  }
  std::puts("every call answered 0");
  return 0;
}
