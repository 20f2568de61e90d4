#include "variants.h"

#include <ole2.h>

namespace bench {

// Written out apart from the library's, which is what B stands beside, with
// the same holders and the same steps.
bool OpenEndpoint(Endpoint& endpoint) {
  {
    Microsoft::WRL::ComPtr<IUnknown> object;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IUnknown), &object)) ||
        FAILED(OleRun(object.Get())) || FAILED(object.As(&endpoint.enumerator))) {
      return false;
    }
  }  // the IUnknown goes as soon as the enumerator is had
  endpoint.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint.device);
  if (!endpoint.device) {
    return false;
  }
  endpoint.device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, &endpoint.volume);
  return endpoint.volume != nullptr;
}

int CallVolume(IAudioEndpointVolume& volume, int bSet, float* pfLevel) {
  const HRESULT status = bSet ? volume.SetMasterVolumeLevelScalar(*pfLevel, &GUID_NULL)
                              : volume.GetMasterVolumeLevelScalar(pfLevel);
  return SUCCEEDED(status) ? 1 : 0;
}

int InlineVistaSoundVolume(int bSet, float* pfLevel) {
  if (FAILED(CoInitialize(nullptr))) {
    return 0;
  }
  int answer = 0;
  {
    Endpoint endpoint;
    if (OpenEndpoint(endpoint)) {
      answer = CallVolume(*endpoint.volume.Get(), bSet, pfLevel);
    }
  }  // released before the apartment closes
  CoUninitialize();
  return answer;
}

}  // namespace bench
