// Long runs of calls, against Wine's own Core Audio and against the fake, and
// load-call-free cycles: every call must answer as it should, and at the end
// of a run the process must hold no more than after its warm-up. Measured
// exactly: the bytes in use in every heap of the process (each heap walked),
// beside committed memory, handles (each value probed), threads, the free TLS
// indexes (counted) and the next free FLS index. Each case writes its figures
// to <program folder>/soak-figures/<case>.txt, which test.sh prints as a table.

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_paths.h"
#include "support/library_fixture.h"
#include "support/load_cycle.h"
#include "support/param_name.h"
#include "support/process_state.h"
#include "support/test_support.h"

namespace {

using test_support::Apartment;
using test_support::ApartmentScope;
using test_support::CurrentApartment;
using test_support::FakeCoreAudio;
using test_support::FakePath;
using test_support::FakePathNamed;
using test_support::FreeTlsIndexes;
using test_support::HandleCount;
using test_support::HeapBytesInUse;
using test_support::Library;
using test_support::LoadCallAndFree;
using test_support::LoadCycle;
using test_support::NextFlsIndex;
using test_support::Releases;
using test_support::ReleasesOf;
using test_support::ReleasesSoFar;
using test_support::ThreadCount;

struct Usage {
  long long heapBytes = 0;  // of the busy entries of every heap, the C runtime's among them
  long long committed = 0;  // PagefileUsage: Wine reports PrivateUsage as 0
  long long handles = 0;
  long long threads = 0;
  long long freeTlsIndexes = 0;
  long long nextFlsIndex = 0;
};

Usage operator-(const Usage& a, const Usage& b) {
  return {a.heapBytes - b.heapBytes,          a.committed - b.committed,
          a.handles - b.handles,              a.threads - b.threads,
          a.freeTlsIndexes - b.freeTlsIndexes, a.nextFlsIndex - b.nextFlsIndex};
}

// Called with no other thread of the test running. The index counts and the
// snapshot come first, so that what they allocate is back before the heaps
// are walked. (Under Wine the first count, which takes the TLS indexes beyond
// the first 64, gives the calling thread a block for them, 1,024 pointers,
// that it keeps: that block is already in the heaps at the first walk.)
Usage Measure() {
  Usage usage;
  usage.freeTlsIndexes = FreeTlsIndexes();
  usage.nextFlsIndex = NextFlsIndex();
  usage.threads = ThreadCount();
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  usage.committed = static_cast<long long>(counters.PagefileUsage);
  usage.handles = HandleCount();
  usage.heapBytes = HeapBytesInUse();
  return usage;
}

// How much a run may grow the process, in heap bytes, committed bytes and
// handles; threads, TLS and FLS indexes may not grow at all.
struct Bound {
  long long heapBytes;
  long long committed;
  long long handles;
};

// Each run of calls makes kCallsPerRun calls, and the heaps are counted to the
// byte: a leak of one byte a call keeps 2,048 bytes, twice the heap bound, and
// a handle a call 2,048 handles, 128 times the handle bound. (The bounds leave
// room for what Wine's own heaps might keep as threads come and go; none was
// measured after the warm-up.) Committed memory moves by whole pages as the
// heaps grow and shrink (up to 24 KB measured); a page a call would be 8 MB.
constexpr int kCallsPerRun = 2048;
constexpr Bound kCallRunBound = {1024, 128 * 1024, 16};

// Load-and-unload cycles are measured beside the control, and may exceed its
// growth by this much. Each run has kCyclesPerRun cycles: a leak of one byte a
// cycle keeps 200 bytes, twice the heap allowance, and a handle a cycle 200
// handles, twelve times the handle allowance; a page kept per cycle would be
// 800 KB of committed memory.
constexpr int kCyclesPerRun = 200;
constexpr Bound kLoadCycleAllowance = {100, 32 * 1024, 16};

struct Figures {
  std::string name;
  long calls = 0;
  int threads = 0;
  Usage growth;
  std::optional<Usage> control;  // the control's growth over the same run
  Bound bound{};                 // the control's growth included
  long failures = 0;
};

// One line of tab-separated figures per case, overwritten at each run. The
// TLS column counts the indexes kept: the free ones the run took away.
void Report(const Figures& figures) {
  const std::wstring folder = test_support::ProgramFolder() + L"soak-figures";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring path = folder + L"\\" +
                            std::wstring(figures.name.begin(), figures.name.end()) + L".txt";
  const auto control = [&](long long Usage::*field) {
    return figures.control ? std::to_string((*figures.control).*field) : std::string("-");
  };
  const Usage& growth = figures.growth;
  const long long tlsIndexesKept = -growth.freeTlsIndexes;
  if (FILE* file = _wfopen(path.c_str(), L"w")) {
    std::fprintf(file, "%s\t%s\t%ld\t%d\t%lld\t%s\t%lld\t%lld\t%s\t%lld\t%lld\t%s\t%lld\t%lld\t%lld\t%lld\t%ld\n",
                 test_support::ArchitectureName(), figures.name.c_str(), figures.calls,
                 figures.threads, growth.heapBytes, control(&Usage::heapBytes).c_str(),
                 figures.bound.heapBytes, growth.committed, control(&Usage::committed).c_str(),
                 figures.bound.committed, growth.handles, control(&Usage::handles).c_str(),
                 figures.bound.handles, growth.threads, tlsIndexesKept, growth.nextFlsIndex,
                 figures.failures);
    std::fclose(file);
  }
  std::printf("%s: %ld calls on %d threads; heap bytes %+lld (bound %lld), committed bytes %+lld "
              "(bound %lld), handles %+lld (bound %lld), threads %+lld, TLS indexes kept %+lld, "
              "next FLS index %+lld; %ld failures\n",
              figures.name.c_str(), figures.calls, figures.threads, growth.heapBytes,
              figures.bound.heapBytes, growth.committed, figures.bound.committed, growth.handles,
              figures.bound.handles, growth.threads, tlsIndexesKept, growth.nextFlsIndex,
              figures.failures);
}

void ExpectWithinBound(const Figures& figures) {
  const Usage& growth = figures.growth;
  EXPECT_LE(growth.heapBytes, figures.bound.heapBytes) << figures.name << ": heap bytes";
  EXPECT_LE(growth.committed, figures.bound.committed) << figures.name << ": committed bytes";
  EXPECT_LE(growth.handles, figures.bound.handles) << figures.name << ": handles";
  EXPECT_EQ(growth.threads, 0) << figures.name << ": threads";
  EXPECT_EQ(growth.freeTlsIndexes, 0) << figures.name << ": TLS indexes stayed taken";
  EXPECT_EQ(growth.nextFlsIndex, 0) << figures.name << ": an FLS index stayed taken";
  EXPECT_EQ(figures.failures, 0) << figures.name;
}

// What each kind of call must answer: against the fake, what its fake path
// says; against Wine's Core Audio, 1 for a get, and for a set what a first one
// answered (under Wine 8 a set is refused, 0; on Windows it is done, 1).
struct Answers {
  int get;
  int set;
};

// Wine's Core Audio, the fake, and the fake without a default device, where
// every call stops at the empty device holder and answers 0.
enum class Platform { Wine, Fake, FakeWithoutDevice };

// The fake path each platform plays; null for Wine's own Core Audio.
const FakePath* PathOf(Platform platform) {
  switch (platform) {
    case Platform::Wine:
      return nullptr;
    case Platform::Fake:
      return &FakePathNamed("Success");
    case Platform::FakeWithoutDevice:
      return &FakePathNamed("NullDeviceWithSuccess");
  }
  return nullptr;
}

const char* TestNameOf(Platform platform) {
  switch (platform) {
    case Platform::Wine:
      return "Wine";
    case Platform::Fake:
      return "Fake";
    case Platform::FakeWithoutDevice:
      return "FakeWithoutDevice";
  }
  return "?";
}
void PrintTo(Platform platform, std::ostream* out) { *out << TestNameOf(platform); }

struct Load {
  const char* name;
  int threads;
  int callsPerThread;
  Apartment apartments[2];  // thread t holds apartments[t % 2]
};

const Load kLoads[] = {
    {"OneThreadNoApartment", 1, kCallsPerRun, {Apartment::None, Apartment::None}},
    {"OneThreadInSta", 1, kCallsPerRun, {Apartment::Sta, Apartment::Sta}},
    {"ThirtyTwoThreads", 32, kCallsPerRun / 32, {Apartment::None, Apartment::Sta}},
};

void PrintTo(const Load& load, std::ostream* out) { *out << load.name; }

// Runs callsPerThread calls, alternately get and set, on each of the load's
// threads at once; answers the number of calls that answered otherwise than
// expected or left a level outside 0..1, and of threads that were not in their
// apartment before the calls or were left in another one.
long RunCalls(const Library& library, const Load& load, int callsPerThread, const Answers& expected,
              HANDLE fakeContext) {
  std::atomic<long> failures{0};
  std::promise<void> go;
  const std::shared_future<void> started = go.get_future().share();
  std::vector<std::thread> threads;
  for (int t = 0; t < load.threads; ++t) {
    threads.emplace_back([&, t] {
      const Apartment apartment = load.apartments[t % 2];
      {
        const ApartmentScope scope(apartment);
        const FakeCoreAudio::ThreadScope fake(fakeContext);
        failures += scope.status() != S_OK || CurrentApartment() != apartment;
        started.wait();
        float level = 0.5f;
        for (int i = 0; i < callsPerThread; ++i) {
          const int bSet = i % 2;
          const int answer = library.Call(bSet, &level);
          const bool levelValid = level >= 0.0f && level <= 1.0f;
          if (answer != (bSet ? expected.set : expected.get) || !levelValid) {
            ++failures;
          }
        }
        failures += CurrentApartment() != apartment;
      }
      // An STA the calls opened once too often would outlive the thread's own.
      failures += CurrentApartment() != Apartment::None;
    });
  }
  go.set_value();
  for (std::thread& thread : threads) {
    thread.join();
  }
  return failures.load();
}

class Soak : public test_support::LibraryTestWithParam<std::tuple<Platform, Load>> {};

TEST_P(Soak, TheProcessHoldsNoMoreAfterTheCalls) {
  const auto& [platform, load] = GetParam();
  const FakePath* const path = PathOf(platform);
  std::optional<FakeCoreAudio> fake;
  if (path != nullptr) {
    fake.emplace(path->script);
  }
  const HANDLE fakeContext = fake ? fake->context() : nullptr;

  Answers expected{};
  test_support::RunOnThread(Apartment::None, [&] {
    const FakeCoreAudio::ThreadScope scope(fakeContext);
    float level = 0.5f;
    expected.get = library_.Call(0, &level);
    expected.set = library_.Call(1, &level);
  });
  if (path != nullptr) {
    ASSERT_EQ(expected.get, path->expected);
    ASSERT_EQ(expected.set, path->expected);
  } else {
    ASSERT_EQ(expected.get, 1) << "no default playback endpoint";
  }

  // The warm-up lets the process reach its steady state: the platform's
  // objects that live as long as the process, the heaps' growth to the most
  // threads at once. Under Wine the first bursts of 32 threads leave about
  // 700 KB committed for good; the third adds nothing.
  constexpr int kWarmUpBursts = 3;
  const int warmUpCalls = load.callsPerThread / 10;
  long failures = 0;
  for (int burst = 0; burst < kWarmUpBursts; ++burst) {
    failures += RunCalls(library_, load, warmUpCalls, expected, fakeContext);
  }
  const Usage before = Measure();
  failures += RunCalls(library_, load, load.callsPerThread, expected, fakeContext);
  const Usage after = Measure();

  Figures figures;
  figures.name = test_support::NameOfParam(GetParam());
  figures.calls = static_cast<long>(load.threads) * load.callsPerThread;
  figures.threads = load.threads;
  figures.growth = after - before;
  figures.bound = kCallRunBound;
  figures.failures = failures;
  Report(figures);
  ExpectWithinBound(figures);
  if (path != nullptr) {
    // Each call releases the one enumerator, device and endpoint volume it was given.
    test_support::ExpectEveryReferenceReturned();
    const long calls =
        2 + static_cast<long>(load.threads) * (kWarmUpBursts * warmUpCalls + load.callsPerThread);
    EXPECT_EQ(ReleasesSoFar(), ReleasesOf(*path, calls));
  }
}

INSTANTIATE_TEST_SUITE_P(, Soak,
                         testing::Combine(testing::Values(Platform::Wine, Platform::Fake,
                                                          Platform::FakeWithoutDevice),
                                          testing::ValuesIn(kLoads)),
                         test_support::ParamName());

// The DLLs loaded and freed again and again: the library, and the control.
using test_support::kLibraryDll;
using test_support::kPlainCControl;
using test_support::VolumeDll;

// The call of each cycle: a get or a set, in turn, on the fake path with a
// default device, or every third cycle without one, where the call stops at
// the empty device holder.
struct CycleCall {
  const FakePath* path;
  int bSet;
};

CycleCall PrepareCycle(int cycle) {
  const FakePath& path = FakePathNamed(cycle % 3 == 2 ? "NullDeviceWithSuccess" : "Success");
  fake_core_audio::Rescript(path.script);
  return {&path, cycle % 2};
}

// The call a cycle's caller thread makes, on the fake.
std::function<int(VistaSoundVolumeProc)> CallOnTheFake(HANDLE fakeContext, int bSet) {
  return [fakeContext, bSet](VistaSoundVolumeProc function) {
    const FakeCoreAudio::ThreadScope scope(fakeContext);
    float level = 0.5f;
    return function(bSet, &level);
  };
}

// Whether the cycle loaded the DLL, answered as its fake path says, released
// each interface the path gives it once since `before`, and left the DLL gone.
bool CycleSucceeded(const LoadCycle& cycle, const FakePath& path, const Releases& before) {
  return cycle.loaded && cycle.freed && cycle.goneAfterFree && cycle.answer == path.expected &&
         ReleasesSoFar() - before == ReleasesOf(path);
}

// Cycles of LoadLibrary, one call, FreeLibrary, with threads coming and going
// around each: one that starts before the load and makes the call (a thread
// the DLL never saw attach), one that starts while the DLL is loaded and ends
// after it left. Answers the cycles that failed: a DLL that did not load, lacked
// the function, was not freed or stayed loaded after FreeLibrary, or a call that
// did not answer as its fake path says or did not release what it was given once.
long RunCycles(const VolumeDll& subject, int cycles, HANDLE fakeContext) {
  long failures = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const CycleCall call = PrepareCycle(cycle);
    const Releases before = ReleasesSoFar();
    const LoadCycle loaded =
        LoadCallAndFree(subject.file, subject.function, {/*callerOutlivesTheDll=*/false,
                                                         /*threadStartedWhileLoaded=*/true},
                        CallOnTheFake(fakeContext, call.bSet));
    failures += !CycleSucceeded(loaded, *call.path, before);
  }
  return failures;
}

// Cycles in which a thread that started before the load calls on the fake path
// without a device, the DLL is freed, and only then does the thread end: a
// thread pool's threads outlive the DLLs they call.
long RunOutlivingThreads(const VolumeDll& subject, int cycles, HANDLE fakeContext) {
  const FakePath& noDevice = FakePathNamed("NullDeviceWithSuccess");
  fake_core_audio::Rescript(noDevice.script);
  long failures = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const Releases before = ReleasesSoFar();
    const LoadCycle loaded =
        LoadCallAndFree(subject.file, subject.function, {/*callerOutlivesTheDll=*/true,
                                                         /*threadStartedWhileLoaded=*/false},
                        CallOnTheFake(fakeContext, 0));
    failures += !CycleSucceeded(loaded, noDevice, before);
  }
  return failures;
}

using CycleRunner = long (*)(const VolumeDll&, int, HANDLE);

// The growth of the process over `cycles` runs of the runner, after a warm-up.
Usage MeasureCycles(CycleRunner run, const VolumeDll& subject, int cycles, HANDLE fakeContext,
                    long* failures) {
  constexpr int kWarmUpCycles = 30;
  *failures += run(subject, kWarmUpCycles, fakeContext);
  const Usage before = Measure();
  *failures += run(subject, cycles, fakeContext);
  return Measure() - before;
}

// Runs the cycles with the plain C control, then with the library, in the
// same process, and holds the library's growth to the control's plus the
// allowance.
void ExpectNoMoreThanTheControl(const char* name, CycleRunner run, int cycles, int threads,
                                const Bound& allowance) {
  FakeCoreAudio fake;
  long controlFailures = 0;
  const Usage control = MeasureCycles(run, kPlainCControl, cycles, fake.context(),
                                      &controlFailures);
  EXPECT_EQ(controlFailures, 0) << name << ": the control";

  Figures figures;
  figures.name = name;
  figures.calls = cycles;
  figures.threads = threads;
  figures.growth = MeasureCycles(run, kLibraryDll, cycles, fake.context(), &figures.failures);
  figures.control = control;
  figures.bound = {control.heapBytes + allowance.heapBytes,
                   control.committed + allowance.committed, control.handles + allowance.handles};
  Report(figures);
  ExpectWithinBound(figures);
  test_support::ExpectEveryReferenceReturned();
}

// Every cycle must load the DLL, answer as its fake path says, release what
// the call was given once and leave the DLL gone; and the library must add no
// more than the allowance to what loading, calling and freeing a DLL with the
// same platform calls costs the process, nor keep a TLS index. A DLL that
// carried the static C++ exception runtime kept a handle (the unwinder's
// lock) a cycle on x86 and a cycle that threw on x64, and, unless the runtime
// was torn down by hand at unload, its exception arena, 18,948 bytes (x86) or
// 74,760 bytes (x64) a cycle, and a TLS index a cycle that threw.
TEST(LoadAndUnload, KeepsNothingThatAPlainCDllDoesNot) {
  ExpectNoMoreThanTheControl("LoadCallFree", RunCycles, kCyclesPerRun, 2 * kCyclesPerRun,
                             kLoadCycleAllowance);
}

// A thread that called while the DLL was loaded and ends after it was freed
// leaves nothing behind either. With the static C++ exception runtime, such a
// thread, on which the DLL had thrown, kept the runtime's per-thread block
// (148 bytes on x86, 296 on x64), which nothing could free once the DLL was
// gone.
TEST(LoadAndUnload, AThreadOutlivingTheDllKeepsNothingThatAPlainCDllDoesNot) {
  ExpectNoMoreThanTheControl("ThreadOutlivesTheDll", RunOutlivingThreads, kCyclesPerRun,
                             kCyclesPerRun, kLoadCycleAllowance);
}

}  // namespace
