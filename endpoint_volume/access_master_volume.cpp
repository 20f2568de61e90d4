#include "endpoint_volume/access_master_volume.h"

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <ole2.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// The enumerator, made as for any class context that includes local servers
// (CLSCTX_ALL does): created as IUnknown, run with OleRun, then queried. The
// IUnknown is released on return, whatever the later steps gave. Empty when
// a step failed.
ComPtr<IMMDeviceEnumerator> CreateDeviceEnumerator() {
  ComPtr<IMMDeviceEnumerator> enumerator;
  ComPtr<IUnknown> object;
  if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                 __uuidof(IUnknown), &object)) &&
      SUCCEEDED(OleRun(object.Get()))) {
    object.As(&enumerator);
  }
  return enumerator;
}

}  // namespace

int AccessMasterVolume(int bSet, float* pfLevel) {
  // Holders leave scope in reverse order: volume, device, then the enumerator.
  const ComPtr<IMMDeviceEnumerator> enumerator = CreateDeviceEnumerator();
  if (!enumerator) {
    return 0;
  }

  // Neither status below is examined: an empty holder is what stops the call.
  ComPtr<IMMDevice> device;
  enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
  if (!device) {
    return 0;
  }

  ComPtr<IAudioEndpointVolume> volume;
  device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, &volume);
  if (!volume) {
    return 0;
  }

  // Only now, with the volume interface in hand, is *pfLevel touched.
  const HRESULT status = bSet ? volume->SetMasterVolumeLevelScalar(*pfLevel, &GUID_NULL)
                              : volume->GetMasterVolumeLevelScalar(pfLevel);
  return SUCCEEDED(status) ? 1 : 0;
}
