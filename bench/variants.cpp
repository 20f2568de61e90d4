/*
 * Makes the volume call straight through Core Audio, without the DLL. OpenEndpoint goes from
 * enumerator to device to volume interface, CallVolume makes the one get or set, and
 * InlineVistaSoundVolume puts both inside an apartment that it opens and closes. The first two
 * rely on the caller's apartment being open.
 */
#include "variants.h"

#include <ole2.h>

namespace bench {
namespace {

_COM_SMARTPTR_TYPEDEF(IUnknown, __uuidof(IUnknown));

}  // namespace

bool OpenEndpoint(Endpoint& endpoint) {
  {
    IUnknownPtr object;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IUnknown), reinterpret_cast<void**>(&object))) ||
        FAILED(OleRun(object)) ||
        FAILED(object->QueryInterface(__uuidof(IMMDeviceEnumerator),
                                      reinterpret_cast<void**>(&endpoint.enumerator)))) {
      return false;
    }
  }  // the IUnknown goes as soon as the enumerator is had
  // The status is dropped: a null device is what shows failure.
  endpoint.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint.device);
  if (!endpoint.device) {
    return false;
  }
  endpoint.device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                            reinterpret_cast<void**>(&endpoint.volume));
  return endpoint.volume != nullptr;
}

int CallVolume(IAudioEndpointVolume& volume, int bSet, float* pfLevel) {
  const HRESULT status = bSet ? volume.SetMasterVolumeLevelScalar(*pfLevel, &GUID_NULL)
                              : volume.GetMasterVolumeLevelScalar(pfLevel);
  return SUCCEEDED(status) ? 1 : 0;
}

int InlineVistaSoundVolume(int bSet, float* pfLevel) {
  // S_FALSE, for a thread already in an STA, counts as success and needs the CoUninitialize below
  // too.
  if (FAILED(CoInitialize(nullptr))) {
    return 0;
  }
  int answer = 0;
  {
    Endpoint endpoint;
    if (OpenEndpoint(endpoint)) {
      answer = CallVolume(*endpoint.volume, bSet, pfLevel);
    }
  }  // released before the apartment closes
  CoUninitialize();
  return answer;
}

}  // namespace bench
