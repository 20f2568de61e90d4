#include <windows.h>

#include <stdexcept>

// The shape of VistaSoundVolume, answering 1 for any level, with an exception
// thrown and caught so that the same parts of the C++ runtime come along.
extern "C" __declspec(dllexport) int WINAPI ControlCall(int, float* pfLevel) {
  try {
    if (pfLevel == nullptr) {
      throw std::invalid_argument("no level");
    }
    return 1;
  } catch (const std::invalid_argument&) {
    return 0;
  }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
