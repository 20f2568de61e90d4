/* plain_c_volume.dll: the platform calls of one VistaSoundVolume call, in the
 * same order, written in plain C: no C++ runtime comes along. The load-and-
 * unload soak measures it beside the library, so that what loading, calling
 * and freeing costs a process on this platform is told apart from what the
 * library or its runtime keeps. A copy of its own, not shared with the
 * library: a control must not run the code it is measured against. */

#define COBJMACROS
#include <windows.h>

#include <initguid.h> /* defines the identifiers below, which uuid.lib lacks for C */

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <ole2.h>

static const GUID kNoEventContext = {0};

/* Answers 1 when the volume call was made and accepted, as the library does. */
static int AccessVolume(int bSet, float* pfLevel) {
  IUnknown* identity = NULL;
  IMMDeviceEnumerator* enumerator = NULL;
  IMMDevice* device = NULL;
  IAudioEndpointVolume* volume = NULL;
  HRESULT status = CoCreateInstance(&CLSID_MMDeviceEnumerator, NULL, CLSCTX_ALL, &IID_IUnknown,
                                    (void**)&identity);
  int answer = 0;
  if (FAILED(status)) {
    return 0;
  }
  status = OleRun(identity);
  if (SUCCEEDED(status)) {
    status = IUnknown_QueryInterface(identity, &IID_IMMDeviceEnumerator, (void**)&enumerator);
  }
  IUnknown_Release(identity);
  if (FAILED(status) || enumerator == NULL) {
    return 0;
  }
  IMMDeviceEnumerator_GetDefaultAudioEndpoint(enumerator, eRender, eConsole, &device);
  if (device != NULL) {
    IMMDevice_Activate(device, &IID_IAudioEndpointVolume, CLSCTX_ALL, NULL, (void**)&volume);
  }
  if (volume != NULL) {
    status = bSet ? IAudioEndpointVolume_SetMasterVolumeLevelScalar(volume, *pfLevel,
                                                                    &kNoEventContext)
                  : IAudioEndpointVolume_GetMasterVolumeLevelScalar(volume, pfLevel);
    answer = SUCCEEDED(status) ? 1 : 0;
    IAudioEndpointVolume_Release(volume);
  }
  if (device != NULL) {
    IMMDevice_Release(device);
  }
  IMMDeviceEnumerator_Release(enumerator);
  return answer;
}

__declspec(dllexport) int WINAPI PlainCVolume(int bSet, float* pfLevel) {
  int answer;
  if (pfLevel == NULL || FAILED(CoInitialize(NULL))) {
    return 0;
  }
  answer = AccessVolume(bSet, pfLevel);
  CoUninitialize();
  return answer;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)module;
  (void)reason;
  (void)reserved;
  return TRUE;
}
