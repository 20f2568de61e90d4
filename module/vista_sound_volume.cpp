#include "quorbelmitrane.h"

#include <windows.h>

#include "endpoint_volume/access_master_volume.h"

extern "C" {

// Exported as VistaSoundVolume, ordinal 1 (see quorbelmitrane.def.in).
int WINAPI VistaSoundVolume(int bSet, float* pfLevel) {
  if (pfLevel == nullptr) {
    return 0;
  }

  // S_FALSE (the thread already has an STA) must be balanced as well; a failed
  // CoInitialize, such as RPC_E_CHANGED_MODE on an MTA thread, must not be.
  if (FAILED(CoInitialize(nullptr))) {
    return 0;
  }
  const int result = AccessMasterVolume(bSet, pfLevel);
  CoUninitialize();
  return result;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}

}  // extern "C"
