/*
 * Loads DLLs from the program's folder, redirects a thread to the fake Core Audio, runs bodies on
 * threads in chosen apartments and measures what the process holds. A failed load, activation or
 * thread start is reported through NR_CHECK, and the holders' destructors test what was acquired
 * before giving it back. AskThePlatform goes through RunOnThread to RunThreads and RunThread, so
 * its calls get the same apartment handling as the tests' own threads. The Write overloads at the
 * end supply the text when CheckComCallsOfOneCall finds a mismatch.
 */
#include "support/support.h"

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include "support/process_counts.h"
#include "support/report.h"

using Microsoft::WRL::ComPtr;

namespace no_runtime {

// Cuts the program's path after its last backslash and puts the name there: for C:\t\a.exe, length
// 10, folder stops at 5.
Path InProgramFolder(const wchar_t* file) {
  Path path{};
  const DWORD length = GetModuleFileNameW(nullptr, path.text, MAX_PATH);
  DWORD folder = length;
  while (folder > 0 && path.text[folder - 1] != L'\\') {
    --folder;
  }
  // The terminator moves along with each character, which cuts off the rest of a longer program
  // name and keeps the text terminated if MAX_PATH stops the copy.
  for (DWORD i = 0; file[i] != L'\0' && folder + i + 1 < MAX_PATH; ++i) {
    path.text[folder + i] = file[i];
    path.text[folder + i + 1] = L'\0';
  }
  return path;
}

HMODULE LoadFromProgramFolder(const wchar_t* file) {
  return LoadLibraryW(InProgramFolder(file).text);
}

VistaSoundVolumeProc FindFunction(HMODULE module, const char* nameOrOrdinal) {
  return reinterpret_cast<VistaSoundVolumeProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, nameOrOrdinal)));
}

Library::Library(const VolumeDll& dll)
    : module_(LoadFromProgramFolder(dll.file)), function_(nullptr) {
  if (NR_CHECK(module_ != nullptr)) {
    function_ = FindFunction(module_, dll.function);
    NR_CHECK(function_ != nullptr);
  } else {
    Say("    ", InProgramFolder(dll.file).text, ": error ", GetLastError());
  }
}

Library::~Library() {
  if (module_ != nullptr) {
    FreeLibrary(module_);
  }
}

FakeCoreAudio::FakeCoreAudio(const fake_core_audio::Script& script) {
  const Path manifest = InProgramFolder(L"fake_core_audio.manifest");
  ACTCTXW description{};
  description.cbSize = sizeof description;
  description.lpSource = manifest.text;
  context_ = CreateActCtxW(&description);
  if (NR_CHECK(context_ != INVALID_HANDLE_VALUE)) {
    // Activation holds for the calling thread alone, so the holder must be destroyed on the thread
    // that made it.
    active_ = NR_CHECK(ActivateActCtx(context_, &cookie_));
  }
  fake_core_audio::Install(script);
}

FakeCoreAudio::~FakeCoreAudio() {
  if (active_) {
    DeactivateActCtx(0, cookie_);
  }
  if (context_ != INVALID_HANDLE_VALUE) {
    ReleaseActCtx(context_);
  }
}

namespace {

struct ThreadStart {
  Apartment (*apartmentOf)(void*, int);
  void (*body)(void*, int);
  void* context;
  int index;
  HANDLE go;
};

DWORD WINAPI RunThread(void* parameter) {
  const ThreadStart& start = *static_cast<const ThreadStart*>(parameter);
  const Apartment apartment = start.apartmentOf(start.context, start.index);
  {
    const ApartmentScope scope(apartment);
    NR_CHECK_EQ(scope.status(), S_OK);
    // Waiting inside the apartment keeps the time taken to enter it out of the bodies' common
    // start.
    WaitForSingleObject(start.go, INFINITE);
    start.body(start.context, start.index);
  }
  return 0;
}

}  // namespace

void RunThreads(int count, Apartment (*apartmentOf)(void*, int), void (*body)(void*, int),
                void* context) {
  // WaitForMultipleObjects takes at most 64 handles.
  constexpr int kMostThreads = 64;
  if (!NR_CHECK(count <= kMostThreads)) {
    return;
  }
  // Manual-reset, so that one SetEvent releases every thread, even one that reaches its wait
  // later.
  const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ThreadStart starts[kMostThreads];
  HANDLE threads[kMostThreads];
  int started = 0;
  for (int i = 0; i < count; ++i) {
    starts[i] = {apartmentOf, body, context, i, go};
    // Handles are packed by started, not i: if thread 1 of 0 to 2 fails, slot 1 takes thread 2's
    // handle, while that thread still gets index 2.
    threads[started] = CreateThread(nullptr, 0, RunThread, &starts[i], 0, nullptr);
    if (NR_CHECK(threads[started] != nullptr)) {
      ++started;
    }
  }
  SetEvent(go);
  if (started > 0) {
    WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, INFINITE);
  }
  for (int i = 0; i < started; ++i) {
    CloseHandle(threads[i]);
  }
  // The event and starts are used by the threads, so neither may go before the wait above has
  // ended.
  CloseHandle(go);
}

void CheckComCallsOfOneCall(const InitializeSpy& spy, Apartment apartment) {
  using Call = InitializeSpy::Call;
  const Call kIntoNew{true, COINIT_APARTMENTTHREADED, S_OK, 0, 1};
  const Call kOutOfNew{false, 0, S_OK, 1, 0};
  const Call kIntoOwn{true, COINIT_APARTMENTTHREADED, S_FALSE, 1, 2};
  const Call kOutOfOwn{false, 0, S_OK, 2, 1};
  // A thread in the MTA refuses the STA, its count stays at 1, and no CoUninitialize may follow;
  // hence one expected call there instead of two.
  const Call kRefusedInMta{true, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE, 1, 1};
  const Call expected[2] = {
      apartment == Apartment::None ? kIntoNew : apartment == Apartment::Sta ? kIntoOwn : kRefusedInMta,
      apartment == Apartment::None ? kOutOfNew : kOutOfOwn};
  const int count = apartment == Apartment::Mta ? 1 : 2;
  if (!NR_CHECK_EQ(spy.count(), count)) {
    for (int i = 0; i < spy.count() && i < InitializeSpy::kCapacity; ++i) {
      Say("    call ", i, ": ", spy.call(i));
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    NR_CHECK_EQ(spy.call(i), expected[i]);
  }
}

Usage operator-(const Usage& a, const Usage& b) {
  // Taken as after minus before, a kept TLS index shows as a negative number: 1000 free, then 999,
  // gives -1.
  return {a.heapBytes - b.heapBytes, a.handles - b.handles, a.threads - b.threads,
          a.freeTlsIndexes - b.freeTlsIndexes, a.nextFlsIndex - b.nextFlsIndex};
}

// The index counts and the snapshot come first, so that what they allocate
// is back before the heaps are walked.
Usage Measure() {
  Usage usage;
  usage.freeTlsIndexes = test_support::FreeTlsIndexes();
  usage.nextFlsIndex = test_support::NextFlsIndex();
  usage.threads = test_support::ThreadCount();
  usage.handles = test_support::HandleCount();
  usage.heapBytes = test_support::HeapBytesInUse();
  return usage;
}

PlatformVolume AskThePlatform() {
  PlatformVolume asked;
  RunOnThread(Apartment::Sta, [&asked] {
    // Released before the apartment closes.
    ComPtr<IMMDeviceEnumerator> enumerator;
    asked.creation = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                      __uuidof(IMMDeviceEnumerator), &enumerator);
    // Each early return leaves the later statuses at E_UNEXPECTED, which shows how far the calls
    // got.
    if (FAILED(asked.creation)) {
      return;
    }
    ComPtr<IMMDevice> device;
    asked.endpoint = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    if (!device) {
      return;
    }
    ComPtr<IAudioEndpointVolume> volume;
    asked.activation = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, &volume);
    if (!volume) {
      return;
    }
    asked.get = volume->GetMasterVolumeLevelScalar(&asked.level);
    // Sets the level just read, so that asking does not change the volume.
    asked.set = volume->SetMasterVolumeLevelScalar(asked.level, nullptr);
  });
  return asked;
}

}  // namespace no_runtime

namespace test_support {

void SystemCallFailed(const char* call, HRESULT status) {
  no_runtime::Check(false, call, __FILE__, __LINE__);
  // Through unsigned long, the status is widened without its sign: 0x80070490 would otherwise
  // print with eight leading F digits.
  no_runtime::Say("    failed: ", no_runtime::Hex{static_cast<unsigned long>(status)});
}

// The using-declaration is needed because this namespace's own Write hides the overload for plain
// text.
void Write(Apartment apartment) {
  using no_runtime::Write;
  Write(apartment == Apartment::None ? "no apartment" : apartment == Apartment::Sta ? "STA" : "MTA");
}

void Write(const InitializeSpy::Call& call) {
  using no_runtime::Hex;
  using no_runtime::Write;
  if (call.initialize) {
    Write("CoInitializeEx(");
    Write((call.coInit & COINIT_APARTMENTTHREADED) ? "STA" : "MTA");
    Write(") -> ");
    Write(Hex{static_cast<unsigned long>(call.status)});
  } else {
    Write("CoUninitialize");
  }
  Write(", count ");
  Write(call.countBefore);
  Write(" -> ");
  Write(call.countAfter);
}

}  // namespace test_support
