/*
 * Stands in for the platform's MMDeviceEnumerator class as an in-process COM server.
 * DllGetClassObject hands out a static factory, whose CreateInstance leads to the enumerator, from
 * there to the device and then to the volume, all static objects that are never allocated or
 * freed. What the scripted steps answer comes from g_script; what they were asked, and the
 * references taken and released, goes into g_journal. A test calls Install first, makes its calls
 * and then reads Recorded; a separate process sets the fake up through its environment as the DLL
 * loads.
 */
#define FAKE_CORE_AUDIO_BUILD
#include "fakes/fake_core_audio.h"

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <objidl.h>
// The C library's own headers: where there is no C++ runtime (arm64), the
// fake takes these functions from the system (ucrtbase.dll, ntdll.dll).
#include <stdlib.h>
#include <string.h>

namespace fake_core_audio {
namespace {

// Read without a lock by the fake's methods on whatever thread they run, so it should be replaced
// only while no call is under way.
Script g_script;
Journal g_journal;

// A child process, such as mastervolume.exe, cannot be scripted through
// Install(); its environment sets the fake up instead, once, as the DLL loads
// (DllMain: where there is no runtime, no static initializer runs).
// FAKE_CORE_AUDIO_LEVEL: the level Get reports, and the only level Set accepts.
// FAKE_CORE_AUDIO_SET_LEVEL: the only level Set accepts instead, or "any".
// FAKE_CORE_AUDIO_GET_FAILS: Get answers E_FAIL and writes nothing.
// FAKE_CORE_AUDIO_NO_VOLUME: the device offers no endpoint volume.
bool g_environmentFixesLevel = false;
// Kept as bits so that Set compares exactly: 0 (0x00000000) and minus 0 (0x80000000) differ here,
// though they are equal as floats.
UINT32 g_environmentLevelBits = 0;
// Like the fixed level, this lies outside the script and so outlasts Install and Rescript, which
// replace the fields ReadEnvironment puts into g_script.
bool g_environmentFailsGet = false;

// The variable's value, if it is set and fits.
bool ReadVariable(const char* name, char (&value)[64]) {
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed, terminator included. So 63 characters return 63 and fit, while 64 return 65 and are
  // refused. An empty value returns 0 and counts as not set.
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value;
}

void FixSetLevel(float level) {
  memcpy(&g_environmentLevelBits, &level, sizeof g_environmentLevelBits);
  g_environmentFixesLevel = true;
}

void ReadEnvironment() {
  char value[64];
  // This variable must be read before the next one, which may override it: with a level of 0.25
  // and a set level of 0.5, Get reports 0.25 and Set accepts only 0.5.
  if (ReadVariable("FAKE_CORE_AUDIO_LEVEL", value)) {
    g_script.reportedLevel = strtof(value, nullptr);
    FixSetLevel(g_script.reportedLevel);
  }
  if (ReadVariable("FAKE_CORE_AUDIO_SET_LEVEL", value)) {
    if (strcmp(value, "any") == 0) {
      g_environmentFixesLevel = false;
    } else {
      FixSetLevel(strtof(value, nullptr));
    }
  }
  // Only presence counts: without a buffer the call returns the size needed, or 0 when the
  // variable does not exist. A value of "0" therefore turns the failure on as well.
  g_environmentFailsGet = GetEnvironmentVariableA("FAKE_CORE_AUDIO_GET_FAILS", nullptr, 0) > 0;
  if (GetEnvironmentVariableA("FAKE_CORE_AUDIO_NO_VOLUME", nullptr, 0) > 0) {
    // Both fields are needed, because Activate treats them independently: with the status alone it
    // would fail and still hand out a volume.
    g_script.activateStatus = E_NOINTERFACE;
    g_script.activateGivesVolume = false;
  }
}

void Record(const Call& call) {
  // The interlocked increment gives each calling thread a slot of its own. Once the journal is
  // full callCount goes on rising while the entries are dropped, so a reader must stop at
  // kJournalCapacity as well.
  const long index = InterlockedIncrement(&g_journal.callCount) - 1;
  if (index < kJournalCapacity) {
    g_journal.calls[index] = call;
  }
}

Call NewCall(CallKind kind) {
  Call call{};
  call.kind = kind;
  return call;
}

// Recorded as well as refused, so that a test comparing the journal notices a call to a method the
// fake does not play.
HRESULT Unexpected() {
  Record(NewCall(CallKind::Unexpected));
  return E_NOTIMPL;
}

ULONG AddRefInterface(CountedInterface counted) {
  return static_cast<ULONG>(InterlockedIncrement(&g_journal.references[static_cast<int>(counted)]));
}

// Two AddRefs and two Releases leave references at 0, releases at 2 and one LastRelease in the
// journal. A third Release takes the count to -1, sets overReleased and returns 0.
ULONG ReleaseInterface(CountedInterface counted) {
  InterlockedIncrement(&g_journal.releases[static_cast<int>(counted)]);
  const long left = InterlockedDecrement(&g_journal.references[static_cast<int>(counted)]);
  if (left < 0) {
    g_journal.overReleased = true;
  }
  // Tests the value the decrement returned, not the counter again, so that of several threads
  // releasing at once only the one that reached 0 records it.
  if (left == 0) {
    Call call = NewCall(CallKind::LastRelease);
    call.releasedInterface = counted;
    Record(call);
  }
  return left < 0 ? 0 : static_cast<ULONG>(left);
}

// Declared ahead because Counted takes them as template arguments, while their bodies need the
// objects defined further down.
HRESULT QueryEnumeratorObject(REFIID iid, void** out);
HRESULT QueryDevice(REFIID iid, void** out);
HRESULT QueryVolume(REFIID iid, void** out);

// One interface of a fake object: QueryInterface answers for the whole object,
// references are counted for this interface alone.
template <typename Interface, CountedInterface kCounted, HRESULT (*kQuery)(REFIID, void**)>
class Counted : public Interface {
 public:
  // Final, so that no fake object can bypass the journal's counting.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) final { return kQuery(iid, out); }
  ULONG STDMETHODCALLTYPE AddRef() final { return AddRefInterface(kCounted); }
  ULONG STDMETHODCALLTYPE Release() final { return ReleaseInterface(kCounted); }
};

// Identity, Runnable and Enumerator share one query function and so behave as a single COM object:
// IUnknown asked of any of them gives the same pointer. Being separate classes, they have their
// references counted apart.
class Identity final
    : public Counted<IUnknown, CountedInterface::Identity, QueryEnumeratorObject> {};

class Runnable final
    : public Counted<IRunnableObject, CountedInterface::Runnable, QueryEnumeratorObject> {
 public:
  HRESULT STDMETHODCALLTYPE GetRunningClass(LPCLSID) override { return Unexpected(); }
  // Reached through OleRun, which asks the object for IRunnableObject and calls Run when it gets
  // one.
  HRESULT STDMETHODCALLTYPE Run(LPBINDCTX) override {
    Record(NewCall(CallKind::Run));
    return g_script.runStatus;
  }
  // Comes out as FALSE, since Unexpected returns E_NOTIMPL; the comparison is there to record the
  // call in a method that returns no HRESULT.
  WINBOOL STDMETHODCALLTYPE IsRunning() override { return Unexpected() == S_OK; }
  HRESULT STDMETHODCALLTYPE LockRunning(WINBOOL, WINBOOL) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE SetContainedObject(WINBOOL) override { return Unexpected(); }
};

class Volume final : public Counted<IAudioEndpointVolume, CountedInterface::Volume, QueryVolume> {
 public:
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(FLOAT level, LPCGUID eventContext) override {
    Call call = NewCall(CallKind::SetMasterVolumeLevelScalar);
    memcpy(&call.levelBits, &level, sizeof level);
    call.pointer = eventContext;
    // The GUID is copied because the caller's may be gone when the journal is read. The pointer is
    // kept too, to tell a null context from one pointing to GUID_NULL.
    if (eventContext != nullptr) {
      call.eventContext = *eventContext;
    }
    // Recorded before the level is judged, so a refused set appears in the journal too.
    Record(call);
    if (g_environmentFixesLevel && call.levelBits != g_environmentLevelBits) {
      return E_INVALIDARG;
    }
    return g_script.volumeCallStatus;
  }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(FLOAT* level) override {
    Call call = NewCall(CallKind::GetMasterVolumeLevelScalar);
    call.pointer = level;
    Record(call);
    // Comes before the write, so that the caller's float stays as it was.
    if (g_environmentFailsGet) {
      return E_FAIL;
    }
    // Writing and status are scripted separately: a get can write the level and still fail, or
    // succeed and write nothing.
    if (g_script.getWritesLevel) {
      *level = g_script.reportedLevel;
    }
    return g_script.volumeCallStatus;
  }

  HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetChannelCount(UINT*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(FLOAT, LPCGUID) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(FLOAT*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, FLOAT, LPCGUID) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT, FLOAT, LPCGUID) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, FLOAT*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT, FLOAT*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE SetMute(WINBOOL, LPCGUID) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetMute(WINBOOL*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetVolumeRange(FLOAT*, FLOAT*, FLOAT*) override { return Unexpected(); }
};

// The fake objects have no data members; their state is all in the script and the journal, so one
// static instance can serve every caller.
Volume g_volume;

class Device final : public Counted<IMMDevice, CountedInterface::Device, QueryDevice> {
 public:
  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD classContext, PROPVARIANT* parameters,
                                     void** out) override {
    Call call = NewCall(CallKind::Activate);
    call.iid = iid;
    call.classContext = classContext;
    call.pointer = parameters;
    Record(call);
    *out = nullptr;
    // The pointer and the status are independent, so a script can pair a volume with a failure or
    // a null with success. The reference added here belongs to the caller.
    if (g_script.activateGivesVolume) {
      g_volume.AddRef();
      *out = static_cast<IAudioEndpointVolume*>(&g_volume);
    }
    return g_script.activateStatus;
  }

  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetState(DWORD*) override { return Unexpected(); }
};

Device g_device;

class Enumerator final
    : public Counted<IMMDeviceEnumerator, CountedInterface::Enumerator, QueryEnumeratorObject> {
 public:
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role,
                                                    IMMDevice** out) override {
    Call call = NewCall(CallKind::GetDefaultAudioEndpoint);
    call.dataFlow = dataFlow;
    call.role = role;
    Record(call);
    *out = nullptr;
    // Works as in Activate: whether a device is given says nothing about the status returned.
    if (g_script.endpointGivesDevice) {
      g_device.AddRef();
      *out = &g_device;
    }
    return g_script.endpointStatus;
  }

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override { return Unexpected(); }
};

Identity g_identity;
Runnable g_runnable;
Enumerator g_enumerator;

// Hands out one more reference to the interface through out.
template <typename Interface>
HRESULT HandOutReference(Interface* counted, void** out) {
  // The pointer is stored without adjustment, so the argument must already have the exact
  // interface type asked for; hence the casts at the callers.
  counted->AddRef();
  *out = counted;
  return S_OK;
}

HRESULT QueryEnumeratorObject(REFIID iid, void** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  // Answered whatever the script says, whereas the enumerator and the runnable interface can each
  // be withheld.
  if (iid == __uuidof(IUnknown)) {
    return HandOutReference(static_cast<IUnknown*>(&g_identity), out);
  }
  if (iid == __uuidof(IMMDeviceEnumerator) && g_script.offersEnumerator) {
    return HandOutReference(static_cast<IMMDeviceEnumerator*>(&g_enumerator), out);
  }
  if (iid == __uuidof(IRunnableObject) && g_script.runnable) {
    return HandOutReference(static_cast<IRunnableObject*>(&g_runnable), out);
  }
  return E_NOINTERFACE;
}

HRESULT QueryDevice(REFIID iid, void** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  // Unlike the enumerator's, this IUnknown is the device interface itself and is counted with it.
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMDevice)) {
    return HandOutReference(static_cast<IMMDevice*>(&g_device), out);
  }
  return E_NOINTERFACE;
}

HRESULT QueryVolume(REFIID iid, void** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  if (iid == __uuidof(IUnknown) || iid == __uuidof(IAudioEndpointVolume)) {
    return HandOutReference(static_cast<IAudioEndpointVolume*>(&g_volume), out);
  }
  return E_NOINTERFACE;
}

// The class object is static and not counted: the runtime may cache it.
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    *out = nullptr;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IClassFactory)) {
      *out = this;
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // Fixed values, as no count decides the factory's lifetime; they only need to look like those of
  // a live object.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    Call call = NewCall(CallKind::CreateInstance);
    call.outerIsNull = outer == nullptr;
    call.iid = iid;
    Record(call);
    // Only a failing status is passed on. With a successful one the query decides the answer, so
    // an enumerator withheld by the script can still end in E_NOINTERFACE.
    if (FAILED(g_script.createStatus)) {
      *out = nullptr;
      return g_script.createStatus;
    }
    return QueryEnumeratorObject(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(WINBOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

// Clears the reference counts along with the calls. An interface still held from before would take
// its count from 0 to -1 when released and be marked as over-released, so holders must let go
// first.
void Install(const Script& script) {
  g_script = script;
  g_journal = Journal{};
}

// Leaves the journal and its counts alone, so the answers can change while references are still
// out.
void Rescript(const Script& script) {
  g_script = script;
}

// The live journal, not a copy: later calls add to it and Install empties it.
const Journal& Recorded() {
  return g_journal;
}

}  // namespace fake_core_audio

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Other reasons, such as threads starting and ending, are passed over, so the environment is
  // read once per load.
  if (reason == DLL_PROCESS_ATTACH) {
    fake_core_audio::ReadEnvironment();
  }
  return TRUE;
}

// The one class served is the enumerator's; the device and the volume can be reached only through
// it.
__declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (clsid != __uuidof(MMDeviceEnumerator)) {
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return fake_core_audio::g_factory.QueryInterface(iid, out);
}

// The tests keep the fake loaded and read its journal after each call.
__declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() {
  // S_FALSE tells COM to keep the DLL. Loaded anew, it would start with an empty journal and
  // without the installed script.
  return S_FALSE;
}

}  // extern "C"
