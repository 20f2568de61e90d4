// Load-call-free cycles of quorbelmitrane.dll beside the same cycles of its
// plain C control, built for this architecture the same way: a DLL that
// makes the library's platform calls in plain C, with no runtime. Each cycle
// loads the DLL by its full path, gets the volume from Wine's own Core Audio
// on a thread that started before the load (so the DLL never saw it attach),
// and frees the DLL, which must then be gone. After a warm-up the process
// must hold no more heap bytes and handles than the control's cycles left it
// plus a small allowance, and the same threads, free TLS indexes and next FLS
// index. The figures go to <program folder>/soak-figures/, for test.sh's table.

#include <windows.h>

#include "support/report.h"
#include "support/support.h"

namespace {

using no_runtime::Say;
using no_runtime::Usage;
using no_runtime::VolumeDll;

// One cycle's caller: waits for the function, calls it, and ends.
struct Caller {
  HANDLE loaded;
  VistaSoundVolumeProc function;
  int answer;
  float level;
};

DWORD WINAPI CallOnce(void* parameter) {
  Caller& caller = *static_cast<Caller*>(parameter);
  WaitForSingleObject(caller.loaded, INFINITE);
  if (caller.function != nullptr) {
    caller.answer = caller.function(0, &caller.level);
  }
  return 0;
}

// Runs the cycles; answers the number that failed: a DLL that did not load,
// lacked its function, answered other than 1, was not freed or stayed loaded.
long RunCycles(const VolumeDll& subject, int cycles) {
  long failures = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    Caller caller{CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr, -1, -1.0f};
    const HANDLE thread = CreateThread(nullptr, 0, CallOnce, &caller, 0, nullptr);
    const HMODULE module = no_runtime::LoadFromProgramFolder(subject.file);
    caller.function = module != nullptr ? no_runtime::FindFunction(module, subject.function) : nullptr;
    SetEvent(caller.loaded);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(caller.loaded);
    const bool freed = module != nullptr && FreeLibrary(module);
    const bool gone = GetModuleHandleW(subject.file) == nullptr;
    failures += !(caller.function != nullptr && caller.answer == 1 && freed && gone);
  }
  return failures;
}

Usage MeasureCycles(const VolumeDll& subject, int cycles, long* failures) {
  constexpr int kWarmUpCycles = 30;
  *failures += RunCycles(subject, kWarmUpCycles);
  const Usage before = no_runtime::Measure();
  *failures += RunCycles(subject, cycles);
  return no_runtime::Measure() - before;
}

// What the library may add to the control's growth over kCycles cycles: a
// leak of one byte a cycle keeps 200 bytes, twice the heap allowance, and a
// handle a cycle 200 handles, twelve times the handle allowance. (The heaps
// are counted to the byte; the control's runs and the library's differed by
// nothing here.)
constexpr int kCycles = 200;
constexpr Usage kAllowance = {100, 16, 0, 0, 0};

// A line of the soak table (see test.sh): tab-separated, committed memory not
// measured here (support.h says why).
void Report(const char* name, int cycles, const Usage& growth, const Usage& control,
            const Usage& bound, long failures) {
  const no_runtime::Path folder = no_runtime::InProgramFolder(L"soak-figures");
  CreateDirectoryW(folder.text, nullptr);
  wchar_t file[MAX_PATH];
  lstrcpyW(file, folder.text);
  lstrcatW(file, L"\\");
  wchar_t* end = file + lstrlenW(file);
  for (const char* c = name; *c != '\0'; ++c) {
    *end++ = static_cast<wchar_t>(*c);
  }
  lstrcpyW(end, L".txt");
  const HANDLE figures = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (figures != INVALID_HANDLE_VALUE) {
    const no_runtime::OutputTo output(figures);
    Say(QUORBELMITRANE_ARCH, "\t", name, "\t", cycles, "\t", cycles, "\t", growth.heapBytes, "\t",
        control.heapBytes, "\t", bound.heapBytes, "\t-\t-\t-\t", growth.handles, "\t",
        control.handles, "\t", bound.handles, "\t", growth.threads, "\t", -growth.freeTlsIndexes,
        "\t", growth.nextFlsIndex, "\t", failures);
    CloseHandle(figures);
  }
  Say("  ", name, ": ", cycles, " cycles; heap bytes ", growth.heapBytes, " (control ",
      control.heapBytes, ", bound ", bound.heapBytes, "), handles ", growth.handles, " (control ",
      control.handles, ", bound ", bound.handles, "), threads ", growth.threads,
      ", TLS indexes kept ", -growth.freeTlsIndexes, ", next FLS index ", growth.nextFlsIndex,
      "; ", failures, " failures");
}

void KeepsNothingThatAPlainCDllDoesNot() {
  long controlFailures = 0;
  const Usage control = MeasureCycles(no_runtime::kPlainCControl, kCycles, &controlFailures);
  NR_CHECK_EQ(controlFailures, 0l);
  long failures = 0;
  const Usage growth = MeasureCycles(no_runtime::kLibraryDll, kCycles, &failures);
  const Usage bound = {control.heapBytes + kAllowance.heapBytes, control.handles + kAllowance.handles,
                       0, 0, 0};
  Report("LoadCallFree", kCycles, growth, control, bound, failures);
  NR_CHECK_EQ(failures, 0l);
  NR_CHECK(growth.heapBytes <= bound.heapBytes);
  NR_CHECK(growth.handles <= bound.handles);
  NR_CHECK_EQ(growth.threads, 0ll);
  NR_CHECK_EQ(growth.freeTlsIndexes, 0ll);
  NR_CHECK_EQ(growth.nextFlsIndex, 0ll);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  static const no_runtime::Case kCases[] = {
      {"KeepsNothingThatAPlainCDllDoesNot", KeepsNothingThatAPlainCDllDoesNot},
  };
  return no_runtime::RunCases(kCases, argc, argv);
}
