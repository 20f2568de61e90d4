#pragma once

// What the test programs with no C runtime share: the DLLs under test loaded
// from the program's folder, the fake Core Audio switched on for a thread,
// threads in a chosen apartment, what the process holds, and Wine's own Core
// Audio asked directly; and, from the helpers they share with the GoogleTest
// tests (../support/), the apartment, floats that show any access and an
// initialize spy. Nothing here allocates but through the system: there is no
// C runtime, no new and no exceptions.

#include <windows.h>

#include <objbase.h>

#include <quorbelmitrane.h>

#include "fakes/fake_core_audio.h"
#include "support/apartment.h"
#include "support/guarded_float.h"
#include "support/initialize_spy.h"
#include "support/volume_dll.h"

// What Say() writes of the shared types: in their namespace, where it finds them.
namespace test_support {
void Write(Apartment apartment);
void Write(const InitializeSpy::Call& call);
}  // namespace test_support

namespace no_runtime {

using test_support::kLibraryDll;
using test_support::kPlainCControl;
using test_support::VolumeDll;

// The full path of a file in the running program's folder.
struct Path {
  wchar_t text[MAX_PATH];
};
Path InProgramFolder(const wchar_t* file);

// A DLL of the program's folder loaded by its full path; null when it cannot be.
HMODULE LoadFromProgramFolder(const wchar_t* file);

// A function of a loaded DLL, by name or by ordinal (MAKEINTRESOURCEA).
VistaSoundVolumeProc FindFunction(HMODULE module, const char* nameOrOrdinal);

// The library (or the control) loaded for the holder's lifetime; the checks
// fail when it cannot be loaded or lacks its function, and Call answers -1.
class Library {
 public:
  explicit Library(const VolumeDll& dll = kLibraryDll);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE module() const { return module_; }
  int Call(int bSet, float* pfLevel) const { return function_ ? function_(bSet, pfLevel) : -1; }

 private:
  HMODULE module_;
  VistaSoundVolumeProc function_;
};

// The values of bSet the tests call with: 0 gets, every other one sets.
inline constexpr int kBSets[] = {0, 1, 2, -1, static_cast<int>(0x80000000u)};

// Makes the device enumerator class resolve to fake_core_audio.dll (in the
// program's folder) on the calling thread, through an activation context, for
// the holder's lifetime, and sets the fake's script.
class FakeCoreAudio {
 public:
  explicit FakeCoreAudio(const fake_core_audio::Script& script = {});
  ~FakeCoreAudio();
  FakeCoreAudio(const FakeCoreAudio&) = delete;
  FakeCoreAudio& operator=(const FakeCoreAudio&) = delete;

 private:
  HANDLE context_;
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

using test_support::Apartment;
using test_support::ApartmentScope;
using test_support::ApartmentStatus;
using test_support::CurrentApartment;

// Runs body(context, index) on `count` new threads at once, each of which
// first enters apartmentOf(context, index) (and leaves it afterwards), and
// waits for them all.
void RunThreads(int count, Apartment (*apartmentOf)(void* context, int index),
                void (*body)(void* context, int index), void* context);

// Runs body() on a new thread in the apartment, and waits for it.
template <typename Body>
void RunOnThread(Apartment apartment, const Body& body) {
  struct Context {
    Apartment apartment;
    const Body* body;
  } context{apartment, &body};
  RunThreads(
      1, [](void* c, int) { return static_cast<Context*>(c)->apartment; },
      [](void* c, int) { (*static_cast<Context*>(c)->body)(); }, &context);
}

using test_support::GuardedFloat;
using test_support::InitializeSpy;

// Checks that the spy saw what one VistaSoundVolume call handed a level makes
// on a thread in the apartment: its CoInitialize, and its CoUninitialize
// unless CoInitialize failed.
void CheckComCallsOfOneCall(const InitializeSpy& spy, Apartment apartment);

// What the process holds, counted exactly (support/process_counts.h).
// Committed memory is not among them: under qemu, Wine's PagefileUsage grew by
// about 300 KB a load-call-free cycle for the plain C control too.
struct Usage {
  long long heapBytes = 0;
  long long handles = 0;
  long long threads = 0;
  long long freeTlsIndexes = 0;
  long long nextFlsIndex = 0;
};
Usage operator-(const Usage& a, const Usage& b);
// Called with no other thread of the test running.
Usage Measure();

// Wine's own default playback endpoint and its master volume, asked directly
// with the calls the library makes, inline, on a new thread in an STA: a copy
// of its own, so that a test's premise does not rest on the code under test.
struct PlatformVolume {
  HRESULT creation = E_UNEXPECTED;  // CoCreateInstance of the device enumerator
  HRESULT endpoint = E_UNEXPECTED;  // GetDefaultAudioEndpoint
  HRESULT activation = E_UNEXPECTED;  // IMMDevice::Activate of the endpoint volume
  HRESULT get = E_UNEXPECTED;       // GetMasterVolumeLevelScalar
  float level = -1.0f;
  HRESULT set = E_UNEXPECTED;       // SetMasterVolumeLevelScalar of that level
};
PlatformVolume AskThePlatform();

}  // namespace no_runtime
