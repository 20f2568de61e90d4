#include "endpoint_volume/access_master_volume.h"

#include <comdef.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

namespace {

// Owning holders: each releases what it holds when it leaves scope, and using
// one while it is empty throws _com_error(E_POINTER) instead of calling.
_COM_SMARTPTR_TYPEDEF(IMMDeviceEnumerator, __uuidof(IMMDeviceEnumerator));
_COM_SMARTPTR_TYPEDEF(IMMDevice, __uuidof(IMMDevice));
_COM_SMARTPTR_TYPEDEF(IAudioEndpointVolume, __uuidof(IAudioEndpointVolume));

}  // namespace

int AccessMasterVolume(int bSet, float* pfLevel) {
  // With CLSCTX_ALL, CreateInstance asks for IUnknown, runs the object with
  // OleRun, queries the enumerator and releases the IUnknown itself.
  IMMDeviceEnumeratorPtr enumerator;
  if (FAILED(enumerator.CreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL))) {
    return 0;
  }

  try {
    // Neither status below is examined: an empty holder is what stops the
    // call, by throwing on its first use. Holders leave scope in reverse
    // order: volume, device, then the enumerator.
    IMMDevicePtr device;
    enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);

    IAudioEndpointVolumePtr volume;
    device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                     reinterpret_cast<void**>(&volume));

    // Taken before *pfLevel is touched, so that no call that stops here reads it.
    IAudioEndpointVolume& endpointVolume = *volume;
    const HRESULT status = bSet ? endpointVolume.SetMasterVolumeLevelScalar(*pfLevel, &GUID_NULL)
                                : endpointVolume.GetMasterVolumeLevelScalar(pfLevel);
    return SUCCEEDED(status) ? 1 : 0;
  } catch (const _com_error&) {
    return 0;
  }
}
