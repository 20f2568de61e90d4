/*
 * Times the volume call in its three variants, counts how many calls several threads get through,
 * and times loading and freeing the DLL. The timed work runs on Worker threads, which set up the
 * activation context and apartment and hand an error back through Join(). The measuring functions
 * give their workers references to their own locals and read the results after joining. Time is
 * taken in raw counter ticks, then turned into microseconds or rates with TicksPerSecond().
 * Repeated samples are interleaved between variants and reduced to medians.
 */
#include "measure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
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
  // Reached by a value that matches no case, as an index cast to Variant could be.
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

// Runs body on a new thread that first takes the fake's activation context
// (when there is one) and enters the apartment; Join() rethrows what body threw.
class Worker {
 public:
  // The context is taken before the apartment is entered and, since scopes end in reverse, given
  // back after it is left. The lambda holds this, so a Worker must stay at its address while the
  // thread runs.
  Worker(HANDLE fakeContext, Apartment apartment, std::function<void()> body)
      : thread_([this, fakeContext, apartment, body = std::move(body)] {
          try {
            const test_support::FakeCoreAudio::ThreadScope fake(fakeContext);
            const test_support::ApartmentScope scope(apartment);
            if (scope.status() != S_OK) {
              throw std::runtime_error(std::string("a benchmark thread could not enter the ") +
                                       test_support::ToString(apartment));
            }
            body();
          } catch (...) {
            // An exception that left the thread function would end the process, so it is kept for
            // Join() to rethrow.
            failure_ = std::current_exception();
          }
          // Set last, on success and failure alike: whoever sees it true knows that body has ended
          // and failure_ is settled.
          finished_ = true;
        }) {}

  bool Finished() const { return finished_; }

  void Join() {
    thread_.join();
    if (failure_) {
      std::rethrow_exception(failure_);
    }
  }

 private:
  // Before thread_, which may set them at once.
  std::exception_ptr failure_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// Gives the ticks for the whole batch, loop and summing included. It adds to what answers already
// holds, so a caller that compares the sum must start from zero.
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
  // S_FALSE, for a thread already in an STA, passes as success and is balanced by CoUninitialize
  // too. A multithreaded thread fails here and has nothing to balance.
  if (FAILED(CoInitialize(nullptr))) {
    throw std::runtime_error("CoInitialize failed on the benchmark thread");
  }
  // Stays negative when no endpoint opened. The throw for that waits until after CoUninitialize,
  // so the apartment is closed on that path too.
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
// A row lists variant numbers in calling order; over the six rows each variant stands twice in
// each place.
constexpr int kOrders[kOrderCount][kVariantCount] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                                  {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

// Takes the samples by value because it sorts them, and needs at least one. With 6 samples the
// median is the mean of the third and fourth, and p95 is at index ceil(5.7) - 1 = 5, the largest.
Spread SpreadOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  Spread spread;
  spread.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  spread.p95 = samples[static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1];
  return spread;
}

}  // namespace

// First finds a batch size for each variant, then times batches in rounds until the deadline. All
// of it runs on one worker, which also fills figures.
CallFigures MeasureCalls(VistaSoundVolumeProc library, HANDLE fakeContext, Apartment apartment,
                         int bSet, double seconds) {
  constexpr long kMinRounds = kOrderCount;
  constexpr long kMaxRounds = 50000;
  const double ticksPerSecond = TicksPerSecond();
  // 200 ticks keep the counter's own step under 0.5% of a sample.
  const LONGLONG batchTicks = std::max<LONGLONG>(200, static_cast<LONGLONG>(ticksPerSecond * 20e-6));

  CallFigures figures;
  Worker worker(fakeContext, apartment, [&] {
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
      // The answer of this one call, 0 or 1, is what the later calls are held to.
      figures.answer[r] = static_cast<int>(answers);
      int calls = 1;
      // Doubles the batch until it lasts batchTicks or reaches 65536 calls. With a 10 MHz counter
      // batchTicks is 200, so a call of 3 microseconds (30 ticks) gives 30, 60, 120 and then 240
      // ticks, and the size ends at 8.
      while (calls < (1 << 16) && batch(static_cast<Variant>(r), calls, answers) < batchTicks) {
        calls *= 2;
      }
      callsPerBatch[r] = calls;
    }
    // B takes A's batch size, whatever its own trial found, so the two are compared over equal
    // numbers of calls.
    callsPerBatch[static_cast<int>(Variant::Inline)] =
        callsPerBatch[static_cast<int>(Variant::Library)];

    std::vector<double> samples[kVariantCount];
    const LONGLONG deadline = Now() + static_cast<LONGLONG>(seconds * ticksPerSecond);
    long round = 0;
    // The first six rounds run even past the deadline, so that each order is used at least once
    // and SpreadOf has samples. However long seconds is, 50000 rounds end the loop.
    for (; round < kMaxRounds && (round < kMinRounds || Now() < deadline); ++round) {
      for (int i = 0; i < kVariantCount; ++i) {
        const int r = kOrders[round % kOrderCount][i];
        const int calls = callsPerBatch[r];
        long answers = 0;
        const LONGLONG ticks = batch(static_cast<Variant>(r), calls, answers);
        // As an answer is 0 or 1, the sum matches only when all calls agree: with 8 calls and an
        // expected 1, a sum of 7 means that one failed.
        if (answers != static_cast<long>(calls) * figures.answer[r]) {
          throw std::runtime_error(std::string("variant ") + Letter(static_cast<Variant>(r)) +
                                   " did not answer alike on every call");
        }
        // Microseconds per call: 240 ticks of a 10 MHz counter over 8 calls give 240 * 1e6 / 1e7 /
        // 8 = 3.
        samples[r].push_back(static_cast<double>(ticks) * 1e6 / ticksPerSecond / calls);
      }
    }
    figures.rounds = round;
    for (int r = 0; r < kVariantCount; ++r) {
      figures.perCall[r] = SpreadOf(std::move(samples[r]));
    }
    // Compared while the worker's own apartment scope is still open, since the thread's apartment
    // is no longer the one asked for once that scope has ended.
    if (test_support::CurrentApartment() != apartment) {
      throw std::runtime_error("the calls left the thread in another apartment");
    }
  });
  worker.Join();
  return figures;
}

// The calling thread directs the phases and the workers follow its counters: phase p begins for a
// worker once started exceeds p, and ends once stopped does. There must be at least 2 phases, so
// that both variants have a total to report.
ThreadFigures CallsPerSecond(VistaSoundVolumeProc library, HANDLE fakeContext, Apartment apartment,
                             int threads, int phases, double phaseSeconds) {
  const double ticksPerSecond = TicksPerSecond();
  // Phases go A B B A A B ..., so that neither variant always runs first.
  auto variantOf = [](int phase) {
    return ((phase + 1) / 2) % 2 == 0 ? Variant::Library : Variant::Inline;
  };
  std::atomic<int> ready{0};
  std::atomic<int> started{0};  // phases begun; phaseStart is written before
  std::atomic<int> stopped{0};
  std::atomic<int> finished{0};  // thread-phases ended
  std::atomic<long> failures{0};
  std::atomic<LONGLONG> phaseStart{0};
  // Sized before the threads start. A thread writes only its own element of a phase's row, so no
  // lock is needed.
  std::vector<std::vector<double>> rates(phases, std::vector<double>(threads));

  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < threads; ++t) {
    workers.push_back(std::make_unique<Worker>(fakeContext, apartment, [&, t] {
      float level = 0;
      auto call = [&](Variant variant) {
        return variant == Variant::Library ? library(0, &level) : InlineVistaSoundVolume(0, &level);
      };
      call(Variant::Library);  // the warm-up
      call(Variant::Inline);
      ++ready;
      for (int phase = 0; phase < phases; ++phase) {
        while (started <= phase) {
          std::this_thread::yield();
        }
        const Variant variant = variantOf(phase);
        const LONGLONG start = phaseStart;
        long calls = 0;
        long answers = 0;
        while (stopped <= phase) {
          answers += call(variant);
          ++calls;
        }
        // The time runs to the end of this thread's last call, so a call that overran the phase is
        // counted together with the time it took.
        rates[phase][t] = static_cast<double>(calls) * ticksPerSecond / static_cast<double>(Now() - start);
        failures += calls - answers;
        ++finished;
      }
    }));
  }
  auto waitFor = [&](const std::atomic<int>& counter, int value) {
    auto anyDone = [&] {
      return std::any_of(workers.begin(), workers.end(), [](auto& worker) { return worker->Finished(); });
    };
    // Without the second test a failed worker would leave this loop spinning for ever. The phase
    // loop below still runs to its end then, raising started and stopped, so that waiting workers
    // are let go.
    while (counter < value && !anyDone()) {  // a thread that failed never gets there
      std::this_thread::yield();
    }
  };
  waitFor(ready, threads);
  for (int phase = 0; phase < phases; ++phase) {
    // Before phase 2 with 4 threads this waits for 8 ended thread-phases, so that no thread is
    // still calling the previous variant or reading the previous phaseStart. For phase 0 it passes
    // at once.
    waitFor(finished, phase * threads);
    phaseStart = Now();
    ++started;
    Sleep(static_cast<DWORD>(phaseSeconds * 1000));
    ++stopped;
  }
  for (auto& worker : workers) {
    worker->Join();
  }
  if (failures > 0) {
    throw std::runtime_error(std::to_string(failures.load()) + " gets failed on many threads");
  }

  std::vector<double> totals[2];
  for (int phase = 0; phase < phases; ++phase) {
    double total = 0;
    for (double rate : rates[phase]) {
      total += rate;
    }
    totals[static_cast<int>(variantOf(phase))].push_back(total);
  }
  ThreadFigures figures;
  for (int variant = 0; variant < 2; ++variant) {
    std::sort(totals[variant].begin(), totals[variant].end());
    // The middle of the sorted totals, or the upper of the two middle ones when their number is
    // even. 6 phases give 3 totals for each variant, and index 1 is taken.
    figures.callsPerSecond[variant] = totals[variant][totals[variant].size() / 2];
  }
  return figures;
}

// Puts the DLL and a control DLL through the same cycles on one STA thread, so that the cost of
// loading as such can be told from the DLL's own.
LoadFigures MeasureLoads(HANDLE fakeContext, bool withGet, double seconds) {
  constexpr int kCyclesPerSample = 16;
  constexpr long kMinRounds = 6;
  struct Subject {
    const wchar_t* file;
    const char* function;
  };
  const Subject subjects[2] = {{L"quorbelmitrane.dll", "VistaSoundVolume"},
                               {L"plain_c_volume.dll", "PlainCVolume"}};
  const double ticksPerSecond = TicksPerSecond();
  LoadFigures figures;
  Worker worker(fakeContext, Apartment::Sta, [&] {
    auto cycles = [&](const Subject& subject) {
      const LONGLONG start = Now();
      for (int i = 0; i < kCyclesPerSample; ++i) {
        const HMODULE module = test_support::LoadFromProgramFolder(subject.file);
        const VistaSoundVolumeProc function =
            module ? test_support::FindFunction(module, subject.function) : nullptr;
        float level = 0;
        // Tested from left to right: a missing function is not called, and FreeLibrary comes after
        // the get, which needs the module loaded.
        if (function == nullptr || (withGet && function(0, &level) != 1) || !FreeLibrary(module)) {
          throw std::runtime_error("a load cycle failed");
        }
      }
      return static_cast<double>(Now() - start) * 1e6 / ticksPerSecond / kCyclesPerSample;
    };
    for (const Subject& subject : subjects) {
      // If something else held the DLL, a load would only raise its reference count, and the cycle
      // would time neither mapping nor unmapping.
      if (GetModuleHandleW(subject.file) != nullptr) {
        throw std::runtime_error("a DLL whose loads are timed is loaded already");
      }
      cycles(subject);  // the warm-up
    }
    std::vector<double> samples[2];
    const LONGLONG deadline = Now() + static_cast<LONGLONG>(seconds * ticksPerSecond);
    for (; figures.rounds < kMinRounds || Now() < deadline; ++figures.rounds) {
      // Even rounds time the DLL first, odd rounds the control, so neither has the first place
      // throughout.
      const int first = static_cast<int>(figures.rounds % 2);
      samples[first].push_back(cycles(subjects[first]));
      samples[1 - first].push_back(cycles(subjects[1 - first]));
    }
    figures.dll = SpreadOf(std::move(samples[0])).median;
    figures.control = SpreadOf(std::move(samples[1])).median;
  });
  worker.Join();
  return figures;
}

}  // namespace bench
