#include "measure.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "variants.h"

namespace bench {

using test_support::Apartment;

const char* Letter(Variant variant) {
  switch (variant) {
    case Variant::Library:
      return "A";
    case Variant::Inline:
      return "B";
    case Variant::Cached:
      return "C";
  }
  return "?";
}

namespace {

LONGLONG Now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

double TicksPerSecond() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(frequency.QuadPart);
}

// Runs body on the calling thread, a thread of the benchmark's own, once it has
// taken the fake's activation context (when there is one) and entered the apartment.
void InBenchThread(HANDLE fakeContext, Apartment apartment, const std::function<void()>& body) {
  const test_support::FakeCoreAudio::ThreadScope fake(fakeContext);
  const test_support::ApartmentScope scope(apartment);
  if (scope.status() != S_OK) {
    throw std::runtime_error(std::string("a benchmark thread could not enter the ") +
                             test_support::ToString(apartment));
  }
  body();
}

// InBenchThread on a new thread; get() rethrows what it threw.
std::future<void> OnNewThread(HANDLE fakeContext, Apartment apartment, std::function<void()> body) {
  return std::async(std::launch::async, [=] { InBenchThread(fakeContext, apartment, body); });
}

template <typename Call>
LONGLONG TimeBatch(Call call, int calls, long& answers) {
  const LONGLONG start = Now();
  for (int i = 0; i < calls; ++i) {
    answers += call();
  }
  return Now() - start;
}

// C: a caching design keeps its interface inside an apartment. The apartment
// and the interface are had before the batch and let go after it, untimed, so
// that a thread without an apartment is without one again for A and B.
LONGLONG TimeCachedBatch(int bSet, float* pfLevel, int calls, long& answers) {
  if (FAILED(CoInitialize(nullptr))) {
    throw std::runtime_error("CoInitialize failed on the benchmark thread");
  }
  LONGLONG ticks = -1;
  {
    Endpoint endpoint;
    if (OpenEndpoint(endpoint)) {
      ticks = TimeBatch([&] { return CallVolume(*endpoint.volume.Get(), bSet, pfLevel); }, calls, answers);
    }
  }  // released inside the apartment
  CoUninitialize();
  if (ticks < 0) {
    throw std::runtime_error("no endpoint volume to keep for C");
  }
  return ticks;
}

// A variant's place in the round moves its figure by about half a percent (A
// timed against itself in A's place and B's showed it), so rounds take all six
// orders in turn: A and B then follow each variant equally often.
constexpr int kOrderCount = 6;
constexpr int kOrders[kOrderCount][kVariantCount] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                                  {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

Spread SpreadOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  Spread spread;
  spread.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  spread.p95 = samples[static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1];
  return spread;
}

}  // namespace

CallFigures MeasureCalls(VistaSoundVolumeProc library, HANDLE fakeContext, Apartment apartment,
                         int bSet, double seconds) {
  constexpr long kMinRounds = kOrderCount;
  constexpr long kMaxRounds = 50000;
  const double ticksPerSecond = TicksPerSecond();
  // 200 ticks keep the counter's own step under 0.5% of a sample.
  const LONGLONG batchTicks = std::max<LONGLONG>(200, static_cast<LONGLONG>(ticksPerSecond * 20e-6));

  CallFigures figures;
  OnNewThread(fakeContext, apartment, [&] {
    float level = 0.5f;
    auto batch = [&](Variant variant, int calls, long& answers) -> LONGLONG {
      switch (variant) {
        case Variant::Library:
          return TimeBatch([&] { return library(bSet, &level); }, calls, answers);
        case Variant::Inline:
          return TimeBatch([&] { return InlineVistaSoundVolume(bSet, &level); }, calls, answers);
        case Variant::Cached:
          break;
      }
      return TimeCachedBatch(bSet, &level, calls, answers);
    };

    int callsPerBatch[kVariantCount];
    for (int r = 0; r < kVariantCount; ++r) {
      long answers = 0;
      batch(static_cast<Variant>(r), 1, answers);  // also the warm-up
      figures.answer[r] = static_cast<int>(answers);
      int calls = 1;
      while (calls < (1 << 16) && batch(static_cast<Variant>(r), calls, answers) < batchTicks) {
        calls *= 2;
      }
      callsPerBatch[r] = calls;
    }
    callsPerBatch[static_cast<int>(Variant::Inline)] =
        callsPerBatch[static_cast<int>(Variant::Library)];

    std::vector<double> samples[kVariantCount];
    const LONGLONG deadline = Now() + static_cast<LONGLONG>(seconds * ticksPerSecond);
    long round = 0;
    for (; round < kMaxRounds && (round < kMinRounds || Now() < deadline); ++round) {
      for (int i = 0; i < kVariantCount; ++i) {
        const int r = kOrders[round % kOrderCount][i];
        const int calls = callsPerBatch[r];
        long answers = 0;
        const LONGLONG ticks = batch(static_cast<Variant>(r), calls, answers);
        if (answers != static_cast<long>(calls) * figures.answer[r]) {
          throw std::runtime_error(std::string("variant ") + Letter(static_cast<Variant>(r)) +
                                   " did not answer alike on every call");
        }
        samples[r].push_back(static_cast<double>(ticks) * 1e6 / ticksPerSecond / calls);
      }
    }
    figures.rounds = round;
    for (int r = 0; r < kVariantCount; ++r) {
      figures.perCall[r] = SpreadOf(std::move(samples[r]));
    }
    if (test_support::CurrentApartment() != apartment) {
      throw std::runtime_error("the calls left the thread in another apartment");
    }
  }).get();
  return figures;
}

ThreadFigures CallsPerSecond(VistaSoundVolumeProc library, HANDLE fakeContext, Apartment apartment,
                             int threads, int phases, double phaseSeconds) {
  const double ticksPerSecond = TicksPerSecond();
  // Phases go A B B A A B ..., so that neither variant always runs first.
  auto variantOf = [](int phase) {
    return ((phase + 1) / 2) % 2 == 0 ? Variant::Library : Variant::Inline;
  };
  // Each phase begins once every thread still running waits at its gate; a
  // thread that could not start runs no more. (Not std::barrier: GCC 12's
  // atomic waits, on which it is built, lose wake-ups on Windows, which has no
  // futex for them: under Wine a barrier of three threads hung within a
  // thousand phases.)
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;  // threads at the gate of the next phase
  int running = threads;
  int begun = 0;    // phases begun
  std::atomic<int> stopped{0};  // phases ended
  std::atomic<long> failures{0};
  std::vector<std::vector<double>> rates(phases, std::vector<double>(threads));

  std::vector<std::future<void>> workers;
  for (int t = 0; t < threads; ++t) {
    workers.push_back(std::async(std::launch::async, [&, t] {
      try {
        InBenchThread(fakeContext, apartment, [&] {
          float level = 0;
          auto call = [&](Variant variant) {
            return variant == Variant::Library ? library(0, &level) : InlineVistaSoundVolume(0, &level);
          };
          call(Variant::Library);  // the warm-up
          call(Variant::Inline);
          for (int phase = 0; phase < phases; ++phase) {
            {
              std::unique_lock lock(mutex);
              ++waiting;
              changed.notify_all();
              changed.wait(lock, [&] { return begun > phase; });
            }
            const Variant variant = variantOf(phase);
            const LONGLONG start = Now();
            long calls = 0;
            long answers = 0;
            while (stopped <= phase) {
              answers += call(variant);
              ++calls;
            }
            rates[phase][t] = static_cast<double>(calls) * ticksPerSecond / static_cast<double>(Now() - start);
            failures += calls - answers;
          }
        });
      } catch (...) {
        const std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
        throw;
      }
    }));
  }
  for (int phase = 0; phase < phases; ++phase) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return waiting == running; });
      waiting = 0;
      ++begun;
      changed.notify_all();
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(phaseSeconds));
    ++stopped;
  }
  for (std::future<void>& worker : workers) {
    worker.get();
  }
  if (failures > 0) {
    throw std::runtime_error(std::to_string(failures.load()) + " gets failed on many threads");
  }

  std::vector<double> totals[2];
  for (int phase = 0; phase < phases; ++phase) {
    totals[static_cast<int>(variantOf(phase))].push_back(
        std::accumulate(rates[phase].begin(), rates[phase].end(), 0.0));
  }
  ThreadFigures figures;
  for (int variant = 0; variant < 2; ++variant) {
    std::sort(totals[variant].begin(), totals[variant].end());
    figures.callsPerSecond[variant] = totals[variant][totals[variant].size() / 2];
  }
  return figures;
}

LoadFigures MeasureLoads(HANDLE fakeContext, bool withGet, double seconds) {
  constexpr int kCyclesPerSample = 16;
  constexpr long kMinRounds = 6;
  using Subject = test_support::VolumeDll;
  const Subject subjects[2] = {test_support::kLibraryDll, test_support::kPlainCControl};
  const double ticksPerSecond = TicksPerSecond();
  LoadFigures figures;
  OnNewThread(fakeContext, Apartment::Sta, [&] {
    auto cycles = [&](const Subject& subject) {
      const LONGLONG start = Now();
      for (int i = 0; i < kCyclesPerSample; ++i) {
        const HMODULE module = test_support::LoadFromProgramFolder(subject.file);
        const VistaSoundVolumeProc function =
            module ? test_support::FindFunction(module, subject.function) : nullptr;
        float level = 0;
        if (function == nullptr || (withGet && function(0, &level) != 1) || !FreeLibrary(module)) {
          throw std::runtime_error("a load cycle failed");
        }
      }
      return static_cast<double>(Now() - start) * 1e6 / ticksPerSecond / kCyclesPerSample;
    };
    for (const Subject& subject : subjects) {
      if (GetModuleHandleW(subject.file) != nullptr) {
        throw std::runtime_error("a DLL whose loads are timed is loaded already");
      }
      cycles(subject);  // the warm-up
    }
    std::vector<double> samples[2];
    const LONGLONG deadline = Now() + static_cast<LONGLONG>(seconds * ticksPerSecond);
    for (; figures.rounds < kMinRounds || Now() < deadline; ++figures.rounds) {
      const int first = static_cast<int>(figures.rounds % 2);
      samples[first].push_back(cycles(subjects[first]));
      samples[1 - first].push_back(cycles(subjects[1 - first]));
    }
    figures.dll = SpreadOf(std::move(samples[0])).median;
    figures.control = SpreadOf(std::move(samples[1])).median;
  }).get();
  return figures;
}

}  // namespace bench
