#pragma once

// The DLLs that the tests load from their program's folder by name, the
// library and its plain C control, for the tests with a runtime and those
// without one alike.

namespace test_support {

// A DLL of the program's folder with a function of VistaSoundVolume's shape.
struct VolumeDll {
  const wchar_t* file;
  const char* function;
};
inline constexpr VolumeDll kLibraryDll = {L"quorbelmitrane.dll", "VistaSoundVolume"};
// The control: the same platform calls in plain C, built without any C++
// runtime (soak/plain_c_volume.c).
inline constexpr VolumeDll kPlainCControl = {L"plain_c_volume.dll", "PlainCVolume"};

}  // namespace test_support
