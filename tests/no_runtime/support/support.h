#pragma once

// What the test programs with no C runtime share: the DLLs under test loaded
// from the program's folder, the fake Core Audio switched on for a thread,
// threads in a chosen apartment, floats that show any access, an initialize
// spy, what the process holds, and Wine's own Core Audio asked directly. Nothing here allocates but through the system: there
// is no C runtime, no new and no exceptions.

#include <windows.h>

#include <objbase.h>

#include <quorbelmitrane.h>

#include "fakes/fake_core_audio.h"

namespace no_runtime {

// A DLL of the program's folder with a function of VistaSoundVolume's shape.
struct VolumeDll {
  const wchar_t* file;
  const char* function;
};
inline constexpr VolumeDll kLibraryDll = {L"quorbelmitrane.dll", "VistaSoundVolume"};
// The control: the same platform calls in plain C (soak/plain_c_volume.c).
inline constexpr VolumeDll kPlainCControl = {L"plain_c_volume.dll", "PlainCVolume"};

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

enum class Apartment { None, Sta, Mta };
void Write(Apartment apartment);

// The calling thread's apartment, as CoGetApartmentType tells it (a thread in
// the process's MTA only implicitly has none of its own).
Apartment CurrentApartment();

// What CoGetApartmentType answers on the calling thread.
HRESULT ApartmentStatus();

// Enters the apartment (nothing for None) and leaves it at the end of the
// scope if entering succeeded.
class ApartmentScope {
 public:
  explicit ApartmentScope(Apartment apartment);
  ~ApartmentScope();
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;

  HRESULT status() const { return status_; }

 private:
  bool entered_ = false;
  HRESULT status_ = S_OK;
};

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

// A float alone on a page that can be made inaccessible or read-only, so
// that any read or write of it by the code under test faults.
class GuardedFloat {
 public:
  explicit GuardedFloat(float value);
  ~GuardedFloat();
  GuardedFloat(const GuardedFloat&) = delete;
  GuardedFloat& operator=(const GuardedFloat&) = delete;

  float* pointer() const { return value_; }
  void Lock() { Protect(PAGE_NOACCESS); }
  void LockWrites() { Protect(PAGE_READONLY); }
  float value();  // unlocks and reads

 private:
  void Protect(DWORD protection);

  float* value_;
};

// Watches every CoInitialize(Ex) and CoUninitialize of the thread that
// creates it, with the apartment count that the COM runtime reports.
class InitializeSpy final : public IInitializeSpy {
 public:
  struct Call {
    bool initialize;     // CoInitializeEx, else CoUninitialize
    DWORD coInit;        // CoInitializeEx
    HRESULT status;      // CoInitializeEx
    DWORD countBefore;
    DWORD countAfter;
    bool operator==(const Call& other) const;
  };
  static constexpr int kCapacity = 8;

  InitializeSpy();   // registers on the calling thread
  ~InitializeSpy();  // revokes; runs on the same thread
  InitializeSpy(const InitializeSpy&) = delete;
  InitializeSpy& operator=(const InitializeSpy&) = delete;

  int count() const { return count_; }
  const Call& call(int index) const { return calls_[index]; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD coInit, DWORD count) override;
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT status, DWORD coInit, DWORD count) override;
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD count) override;
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD count) override;

 private:
  void Record(const Call& call);

  ULARGE_INTEGER cookie_{};
  LONG references_ = 0;
  DWORD countBefore_ = 0;
  int count_ = 0;
  Call calls_[kCapacity]{};
};
void Write(const InitializeSpy::Call& call);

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
