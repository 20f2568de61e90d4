#pragma once

// What the tests and the benchmark share: the built DLL loaded by path, the
// fake Core Audio switched on for one thread, threads in a chosen apartment,
// floats that show any access, what an initialize spy saw, and what Wine's own
// Core Audio offers. The apartment, the float and the spy themselves are
// shared with the tests with no runtime (apartment.h, guarded_float.h,
// initialize_spy.h); where a system call they need fails, they throw
// std::runtime_error here (SystemCallFailed).

#include <windows.h>

#include <quorbelmitrane.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/fake_core_audio.h"
#include "support/apartment.h"
#include "support/guarded_float.h"
#include "support/initialize_spy.h"
#include "support/volume_dll.h"

namespace test_support {

// "x86" or "x64": the architecture this program was built for.
const char* ArchitectureName();

// The full path of a loaded module's file (null: the running program's).
std::wstring ModulePath(HMODULE module);

// The folder of the running test program, with a trailing backslash. The DLL,
// mastervolume.exe and the fake sit there too.
std::wstring ProgramFolder();

// A DLL of ProgramFolder() loaded by its full path; null when it cannot be
// (GetLastError says why).
HMODULE LoadFromProgramFolder(const std::wstring& file);

// The function of that name in a loaded DLL, as VistaSoundVolume's type; null
// when the DLL does not export it.
VistaSoundVolumeProc FindFunction(HMODULE module, const char* name = "VistaSoundVolume");

// quorbelmitrane.dll (or another DLL with a function of the same shape) from
// ProgramFolder(), loaded for the holder's lifetime.
class Library {
 public:
  explicit Library(const std::wstring& file = L"quorbelmitrane.dll",
                   const char* function = "VistaSoundVolume");
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE module() const { return module_; }
  VistaSoundVolumeProc function() const { return function_; }
  int Call(int bSet, float* pfLevel) const { return function_(bSet, pfLevel); }

 private:
  HMODULE module_;
  VistaSoundVolumeProc function_;
};

// Makes the device enumerator class resolve to fake_core_audio.dll on the
// calling thread, through an activation context, for the holder's lifetime.
class FakeCoreAudio {
 public:
  explicit FakeCoreAudio(const fake_core_audio::Script& script = {});
  ~FakeCoreAudio();
  FakeCoreAudio(const FakeCoreAudio&) = delete;
  FakeCoreAudio& operator=(const FakeCoreAudio&) = delete;

  // Activates the same context on another thread, for as long as the result
  // lives. A null context activates nothing: the thread keeps Wine's own Core Audio.
  class ThreadScope {
   public:
    explicit ThreadScope(HANDLE context);
    ~ThreadScope();
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

   private:
    bool active_ = false;
    ULONG_PTR cookie_ = 0;
  };
  HANDLE context() const { return context_; }

 private:
  HANDLE context_;
  ULONG_PTR cookie_ = 0;
};

const char* ToString(Apartment apartment);
inline void PrintTo(Apartment apartment, std::ostream* out) { *out << ToString(apartment); }
// The apartment as the names of parameterized test cases end: NoApartment, InSta, InMta.
const char* TestNameOf(Apartment apartment);
inline void PrintTo(const ApartmentCase& c, std::ostream* out) { *out << c.name; }

// What a call asks for: bSet 0 reads the level, 1 writes it.
enum class Mode { Get, Set };
inline int BSetOf(Mode mode) { return mode == Mode::Set ? 1 : 0; }
inline void PrintTo(Mode mode, std::ostream* out) { *out << (mode == Mode::Set ? "set" : "get"); }
// The mode as test case names carry it: Get, Set.
const char* TestNameOf(Mode mode);

// Runs body on a new thread that first enters the given apartment (and leaves
// it afterwards), and waits for it.
void RunOnThread(Apartment apartment, const std::function<void()>& body);

// S_OK, S_FALSE and the failures these tests meet by name, others in hex.
std::string StatusName(HRESULT status);

// What the spy saw, one line a call, e.g. "CoInitializeEx(STA) -> S_FALSE,
// count 1 -> 2" or "CoUninitialize, count 2 -> 1"; a last line counts those it
// saw beyond the ones it keeps.
std::vector<std::string> CallsOf(const InitializeSpy& spy);

// What the spy sees of one VistaSoundVolume call that is handed a level, on a
// thread that holds no apartment, its own STA or the MTA: the call's
// CoInitialize, and its CoUninitialize unless CoInitialize failed.
std::vector<std::string> ComCallsOfOneCall(Apartment apartment);

// QUORBELMITRANE_TEST_AUDIO=required: the run provides a default playback
// endpoint (test.sh starts a PulseAudio server), so that what needs Wine's own
// Core Audio fails without one instead of skipping.
bool DefaultEndpointRequired();

// Wine's own default playback endpoint (eRender, eConsole), asked of the
// platform directly on a new thread in an STA. A copy of its own of the
// library's first steps: the premise of a test must not rest on the code under
// test, and each step's status is kept.
struct DefaultEndpointProbe {
  HRESULT creation;  // CoCreateInstance of the device enumerator (CoInitializeEx, if that failed)
  HRESULT endpoint;  // GetDefaultAudioEndpoint; E_UNEXPECTED when there was no enumerator to ask
  bool device;       // GetDefaultAudioEndpoint gave a device

  bool found() const { return SUCCEEDED(creation) && SUCCEEDED(endpoint) && device; }
};
DefaultEndpointProbe ProbeDefaultEndpoint();

}  // namespace test_support
