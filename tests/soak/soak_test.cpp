// Long runs of calls, against Wine's own Core Audio and against the fake, and
// load-call-free cycles: the process's committed memory and handle count must
// not grow with the number of calls, and every call must answer as the
// platform does. Each case writes its figures to
// <program folder>/soak-figures/<case>.txt, which test.sh prints as a table.

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/volume_roads.h"

namespace {

using fake_core_audio::Face;
using test_support::Apartment;
using test_support::ApartmentScope;
using test_support::FakeCoreAudio;
using test_support::Library;

struct Usage {
  long long committed;  // bytes; Wine reports PrivateUsage as 0, PagefileUsage follows commits
  long long handles;
};

Usage Measure() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  return {static_cast<long long>(counters.PagefileUsage), static_cast<long long>(handles)};
}

// How much a run may grow the process from after its warm-up to its end. A
// leak of one object per call exceeds either bound: the smallest heap block
// is 16 bytes with its header, so 16,000 calls (the smallest run) leaking one
// each would commit 256 KB, twice the bound, and a handle leaked per call
// would add 16,000 handles. What stays below is the heaps' noise when many
// threads allocate at once (up to 36 KB measured after the warm-up) and the
// few handles the platform may open once, late.
constexpr long long kCommittedBound = 128 * 1024;
constexpr long long kHandleBound = 16;
// Load-and-unload makes only 1,000 cycles, and its growth is compared with the
// control's, which differs from run to run by up to 12 KB: a leak of 32 bytes
// a cycle (one COM object, a heap block of 32 bytes or more) exceeds this.
constexpr long long kLoadCycleCommittedBound = 32 * 1024;

struct Figures {
  std::string name;
  long calls = 0;
  int threads = 0;
  Usage growth{};
  long failures = 0;
};

// One line of tab-separated figures per case, overwritten at each run.
void Report(const Figures& figures) {
  const std::wstring folder = test_support::ProgramFolder() + L"soak-figures";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring path = folder + L"\\" +
                            std::wstring(figures.name.begin(), figures.name.end()) + L".txt";
  if (FILE* file = _wfopen(path.c_str(), L"w")) {
    std::fprintf(file, "%s\t%s\t%ld\t%d\t%lld\t%lld\t%ld\n", sizeof(void*) == 4 ? "x86" : "x64",
                 figures.name.c_str(), figures.calls, figures.threads, figures.growth.committed,
                 figures.growth.handles, figures.failures);
    std::fclose(file);
  }
  std::printf("%s: %ld calls on %d threads, committed memory %+lld bytes, handles %+lld, "
              "%ld failures\n",
              figures.name.c_str(), figures.calls, figures.threads, figures.growth.committed,
              figures.growth.handles, figures.failures);
}

// What each kind of call answers on this platform, learnt from one call of
// each before the run: under Wine 8 a set is refused (0), on Windows it is done.
struct Answers {
  int get;
  int set;
};

enum class Platform { Wine, Fake };

const char* ToString(Platform platform) { return platform == Platform::Fake ? "Fake" : "Wine"; }
void PrintTo(Platform platform, std::ostream* out) { *out << ToString(platform); }

struct Load {
  const char* name;
  int threads;
  int callsPerThread;
  Apartment apartments[2];  // thread t holds apartments[t % 2]
};

const Load kLoads[] = {
    {"OneThreadNoApartment", 1, 20000, {Apartment::None, Apartment::None}},
    {"OneThreadInSta", 1, 20000, {Apartment::Sta, Apartment::Sta}},
    {"ThirtyTwoThreads", 32, 500, {Apartment::None, Apartment::Sta}},
};

void PrintTo(const Load& load, std::ostream* out) { *out << load.name; }

// Runs callsPerThread calls, alternately get and set, on each of the load's
// threads at once; answers the number of calls that answered otherwise than
// expected, and of threads whose apartment the calls left changed.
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
        failures += test_support::CurrentApartment() != apartment;
      }
      // An STA the calls opened once too often would outlive the thread's own.
      failures += test_support::CurrentApartment() != Apartment::None;
    });
  }
  go.set_value();
  for (std::thread& thread : threads) {
    thread.join();
  }
  return failures.load();
}

class Soak : public testing::TestWithParam<std::tuple<Platform, Load>> {
 protected:
  Library library_;
};

TEST_P(Soak, NeitherMemoryNorHandlesGrowWithTheCalls) {
  const auto& [platform, load] = GetParam();
  std::unique_ptr<FakeCoreAudio> fake;
  if (platform == Platform::Fake) {
    fake = std::make_unique<FakeCoreAudio>();
  }
  const HANDLE fakeContext = fake ? fake->context() : nullptr;

  Answers expected{};
  test_support::RunOnThread(Apartment::None, [&] {
    const FakeCoreAudio::ThreadScope scope(fakeContext);
    float level = 0.5f;
    expected.get = library_.Call(0, &level);
    expected.set = library_.Call(1, &level);
  });
  ASSERT_EQ(expected.get, 1) << "no default playback endpoint";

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
  figures.name = std::string(ToString(platform)) + "_" + load.name;
  figures.calls = static_cast<long>(load.threads) * load.callsPerThread;
  figures.threads = load.threads;
  figures.growth = {after.committed - before.committed, after.handles - before.handles};
  figures.failures = failures;
  Report(figures);

  EXPECT_LE(figures.growth.committed, kCommittedBound);
  EXPECT_LE(figures.growth.handles, kHandleBound);
  EXPECT_EQ(failures, 0);
  if (fake) {
    test_support::ExpectEveryReferenceReturned();
    EXPECT_EQ(fake_core_audio::Recorded().releases[static_cast<int>(Face::Volume)],
              2 + static_cast<long>(load.threads) *
                      (kWarmUpBursts * warmUpCalls + load.callsPerThread));
  }
}

INSTANTIATE_TEST_SUITE_P(, Soak,
                         testing::Combine(testing::Values(Platform::Wine, Platform::Fake),
                                          testing::ValuesIn(kLoads)),
                         [](const testing::TestParamInfo<Soak::ParamType>& info) {
                           return std::string(ToString(std::get<0>(info.param))) + "_" +
                                  std::get<1>(info.param).name;
                         });

// Cycles of LoadLibrary, one call, FreeLibrary, with threads coming and going
// around each: one that starts before the load and makes the call (a thread
// the DLL never saw attach), one that starts while the DLL is loaded and ends
// after it left. Answers the cycles that failed: a call that did not answer
// 1, or a DLL still loaded after it was freed.
long RunCycles(const wchar_t* file, const char* function, int cycles, HANDLE fakeContext) {
  long failures = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    std::promise<void> loaded;
    std::promise<void> freed;
    std::unique_ptr<Library> library;
    int answer = -1;
    std::thread early([&, loadedNow = loaded.get_future()] {
      FakeCoreAudio::ThreadScope scope(fakeContext);
      loadedNow.wait();
      float level = 0.5f;
      if (library) {
        answer = library->Call(cycle % 2, &level);
      }
    });
    try {
      library = std::make_unique<Library>(file, function);
    } catch (...) {
      loaded.set_value();
      early.join();
      throw;
    }
    std::thread late([freedNow = freed.get_future()] { freedNow.wait(); });
    loaded.set_value();
    early.join();
    library.reset();
    const bool stayed = GetModuleHandleW(file) != nullptr;
    freed.set_value();
    late.join();
    failures += answer != 1 || stayed;
  }
  return failures;
}

// Under Wine any DLL with a static C++ runtime, such as this one, leaves about
// 4 KB committed per load and free (a DLL with the C start-up code alone
// leaves nothing). The control DLL, built the same way but doing nothing,
// measures that in the same process; the library must add no more than the
// bound to it.
TEST(LoadAndUnload, AddsNothingToWhatAnyDllBuiltLikeItCosts) {
  constexpr int kWarmUpCycles = 50;
  constexpr int kCycles = 1000;
  FakeCoreAudio fake;
  struct Subject {
    const wchar_t* file;
    const char* function;
    const char* name;
    Figures figures;
  };
  Subject subjects[] = {{L"control_dll.dll", "ControlCall", "LoadCallFree_ControlDll", {}},
                        {L"quorbelmitrane.dll", "VistaSoundVolume", "LoadCallFree", {}}};
  for (Subject& subject : subjects) {
    long failures = RunCycles(subject.file, subject.function, kWarmUpCycles, fake.context());
    const Usage before = Measure();
    failures += RunCycles(subject.file, subject.function, kCycles, fake.context());
    const Usage after = Measure();
    subject.figures = {subject.name, kCycles, 2 * kCycles,
                       {after.committed - before.committed, after.handles - before.handles},
                       failures};
    Report(subject.figures);
    EXPECT_EQ(failures, 0) << subject.name;
  }

  const Figures& control = subjects[0].figures;
  const Figures& library = subjects[1].figures;
  EXPECT_LE(library.growth.committed - control.growth.committed, kLoadCycleCommittedBound)
      << "the library's growth, over the control's";
  EXPECT_LE(control.growth.handles, kHandleBound);
  EXPECT_LE(library.growth.handles, kHandleBound);
  test_support::ExpectEveryReferenceReturned();
}

}  // namespace
