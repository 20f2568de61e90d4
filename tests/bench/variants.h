#pragma once

// The three variants of the same call to the default playback endpoint's
// master volume that the benchmark compares:
//   A  VistaSoundVolume, through the built DLL;
//   B  InlineVistaSoundVolume: the same platform calls, written out here;
//   C  CallVolume alone, on an interface obtained once and kept.

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

namespace bench {

// The default render endpoint's volume with the enumerator and device it came
// from; members leave in reverse order: volume, device, enumerator.
struct Endpoint {
  Microsoft::WRL::ComPtr<IMMDeviceEnumerator> enumerator;
  Microsoft::WRL::ComPtr<IMMDevice> device;
  Microsoft::WRL::ComPtr<IAudioEndpointVolume> volume;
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
