// The header from C++, and VistaSoundVolume looked up by name.
#include <windows.h>

#include <type_traits>

#include <quorbelmitrane.h>

static_assert(std::is_same<decltype(&VistaSoundVolume), VistaSoundVolumeProc>::value,
              "VistaSoundVolumeProc does not fit the declaration of VistaSoundVolume");

// Answers 0 for a missing DLL or function as well as for a refused set, so only 1 means success.
extern "C" int SetByName(float level) {
  const HMODULE dll = LoadLibraryW(L"quorbelmitrane.dll");
  if (dll == nullptr) {
    return 0;
  }
  const VistaSoundVolumeProc byName = reinterpret_cast<VistaSoundVolumeProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(dll, "VistaSoundVolume")));
  const int answer = byName != nullptr ? byName(1, &level) : 0;
  // Freed only after the call, since byName points into the DLL.
  FreeLibrary(dll);
  return answer;
}
