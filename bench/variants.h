#pragma once

// The three variants of the same call to the default playback endpoint's
// master volume that the benchmark compares:
//   A  VistaSoundVolume, through the built DLL;
//   B  InlineVistaSoundVolume: the same platform calls, written out here;
//   C  CallVolume alone, on an interface obtained once and kept.

#include <comdef.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

namespace bench {

_COM_SMARTPTR_TYPEDEF(IMMDeviceEnumerator, __uuidof(IMMDeviceEnumerator));
_COM_SMARTPTR_TYPEDEF(IMMDevice, __uuidof(IMMDevice));
_COM_SMARTPTR_TYPEDEF(IAudioEndpointVolume, __uuidof(IAudioEndpointVolume));

// The default render endpoint's volume with the enumerator and device it came
// from; members leave in reverse order: volume, device, enumerator.
struct Endpoint {
  IMMDeviceEnumeratorPtr enumerator;
  IMMDevicePtr device;
  IAudioEndpointVolumePtr volume;
};

// In the calling thread's apartment: the enumerator created through IUnknown,
// OleRun and QueryInterface, the default endpoint (eRender, eConsole) and its
// volume. False as soon as a step gives nothing.
bool OpenEndpoint(Endpoint& endpoint);

// Sets (bSet != 0) or gets the master volume scalar; 1 when the platform accepted it.
int CallVolume(IAudioEndpointVolume& volume, int bSet, float* pfLevel);

// B: an STA opened with CoInitialize, OpenEndpoint, CallVolume, the releases,
// and CoUninitialize; the answer is VistaSoundVolume's.
int InlineVistaSoundVolume(int bSet, float* pfLevel);

}  // namespace bench
