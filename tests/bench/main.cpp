// quorbelmitrane_bench: what one call of VistaSoundVolume costs (A), against
// the same platform calls made inline (B) and against the volume call alone on
// a kept interface (C), with the fake Core Audio and with Wine's own, on a
// thread without an apartment and on one that holds an STA; then gets per
// second of A and B with 1, 2, 4 and 8 threads at once; and what loading and
// freeing the DLL costs against a plain C DLL. bench.sh runs it.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "measure.h"
#include "report.h"
#include "support/test_support.h"

namespace {

using test_support::Apartment;
using test_support::ArchitectureName;

// Wine's Core Audio has no default playback endpoint (no audio server).
struct NoEndpoint : std::runtime_error {
  NoEndpoint()
      : std::runtime_error("Wine's Core Audio has no default playback endpoint here: start an audio "
                           "server, or run bench.sh, which starts a PulseAudio server with a null sink") {}
};
// The exit status without an endpoint: a skip for ctest, unless the run
// must have one (QUORBELMITRANE_TEST_AUDIO=required, as test.sh sets it).
constexpr int kNoEndpointStatus = 3;

constexpr const char* kUsage =
    "usage: quorbelmitrane_bench [--quick] [--seconds S] [--json FILE]\n"
    "  --quick          a few rounds of everything: shows that it runs, measures nothing\n"
    "  --seconds S      time for each single-thread case (default 1.5)\n"
    "  --json FILE      also write the figures as JSON\n";

struct Options {
  bool quick = false;
  double caseSeconds = 1.5;
  int threadPhases = 48;  // for each thread count: 24 of A and 24 of B
  double phaseSeconds = 0.025;
  std::string json;
};

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--quick") {
      options.quick = true;
      options.caseSeconds = 0;  // the minimum of rounds
      options.threadPhases = 2;
      options.phaseSeconds = 0.005;
    } else if (arg == "--seconds" && hasValue) {
      char* end = nullptr;
      options.caseSeconds = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(options.caseSeconds >= 0 && options.caseSeconds <= 600)) {
        return false;
      }
    } else if (arg == "--json" && hasValue) {
      options.json = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

std::string Today() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char date[16];
  std::snprintf(date, sizeof date, "%04u-%02u-%02u", now.wYear, now.wMonth, now.wDay);
  return date;
}

long long FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    throw std::runtime_error("cannot read the size of quorbelmitrane.dll");
  }
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

const char* Name(Apartment apartment) {
  return apartment == Apartment::Sta ? "STA" : "none";
}

// What is measured with each Core Audio (the fake, then Wine's own): every
// call in every apartment, then gets on each count of threads in every apartment.
constexpr int kCoreAudioCount = 2;
constexpr Apartment kApartments[] = {Apartment::None, Apartment::Sta};
constexpr int kCalls[] = {0, 1};  // bSet: get, set
constexpr int kThreadCounts[] = {1, 2, 4, 8};
constexpr int kLoadCaseCount = 2;  // load+get+free and load+free
constexpr int kCaseCount =
    kCoreAudioCount * std::size(kApartments) * std::size(kCalls) + kLoadCaseCount;
constexpr int kThreadRunCount =
    kCoreAudioCount * std::size(kApartments) * std::size(kThreadCounts);

// Says on stderr what this run times and for how long, before it starts.
void Announce(const Options& options) {
  if (options.quick) {
    std::fprintf(stderr,
                 "quorbelmitrane_bench: %s, --quick: a few rounds of everything, which measure nothing\n",
                 ArchitectureName());
    return;
  }
  const double threadRunSeconds = options.threadPhases * options.phaseSeconds;
  std::fprintf(stderr,
               "quorbelmitrane_bench: %s: %d cases of %g s and %d runs on threads of %g s, "
               "a little over %.0f s\n",
               ArchitectureName(), kCaseCount, options.caseSeconds, kThreadRunCount,
               threadRunSeconds,
               kCaseCount * options.caseSeconds + kThreadRunCount * threadRunSeconds);
}

// Every case and thread count with one Core Audio: the fake when fakeContext
// is given, Wine's own when it is null.
void MeasureCoreAudio(const Options& options, VistaSoundVolumeProc library, HANDLE fakeContext,
                      bench::Report& report) {
  const bool fake = fakeContext != nullptr;
  const char* coreAudio = fake ? "fake" : "Wine";
  if (!fake && !test_support::ProbeDefaultEndpoint().found()) {
    throw NoEndpoint();
  }
  for (Apartment apartment : kApartments) {
    for (int bSet : kCalls) {
      const long fakeCallsBefore = fake_core_audio::Recorded().callCount;
      const bench::CallFigures figures =
          bench::MeasureCalls(library, fakeContext, apartment, bSet, options.caseSeconds);
      const bool reachedFake = fake_core_audio::Recorded().callCount != fakeCallsBefore;
      if (reachedFake != fake) {
        throw std::runtime_error(fake ? "the calls did not reach the fake Core Audio"
                                      : "the calls meant for Wine's Core Audio reached the fake");
      }
      const int* answer = figures.answer;
      if (answer[0] != answer[1] || answer[0] != answer[2]) {
        throw std::runtime_error("A, B and C answered " + std::to_string(answer[0]) + ", " +
                                 std::to_string(answer[1]) + " and " + std::to_string(answer[2]));
      }
      if (bSet == 0 && answer[0] != 1) {
        throw std::runtime_error(std::string(coreAudio) + " Core Audio gave no master volume");
      }
      report.calls.push_back({coreAudio, Name(apartment), bSet ? "set" : "get", figures});
    }
  }

  for (Apartment apartment : kApartments) {
    for (int threads : kThreadCounts) {
      const bench::ThreadFigures figures = bench::CallsPerSecond(
          library, fakeContext, apartment, threads, options.threadPhases, options.phaseSeconds);
      report.threads.push_back({coreAudio, Name(apartment), threads,
                                {figures.callsPerSecond[0], figures.callsPerSecond[1]}});
    }
  }
}

int Run(const Options& options) {
  bench::Report report;
  report.quick = options.quick;
  report.date = Today();
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  report.cores = static_cast<int>(system.dwNumberOfProcessors);
  report.arch = ArchitectureName();
  report.dllBytes = FileSize(test_support::ProgramFolder() + L"quorbelmitrane.dll");

  Announce(options);
  {
    // Before the DLL is held loaded for the calls below.
    const test_support::FakeCoreAudio fake;
    for (const bool withGet : {true, false}) {
      report.loads.push_back({withGet ? "load+get+free" : "load+free",
                              bench::MeasureLoads(fake.context(), withGet, options.caseSeconds)});
    }
  }
  const test_support::Library library;
  {
    const test_support::FakeCoreAudio fake;
    MeasureCoreAudio(options, library.function(), fake.context(), report);
  }
  MeasureCoreAudio(options, library.function(), nullptr, report);

  bench::PrintTable(report, stdout);
  if (!options.json.empty() && !bench::WriteJson(report, options.json)) {
    std::fprintf(stderr, "quorbelmitrane_bench: cannot write %s\n", options.json.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    return Run(options);
  } catch (const NoEndpoint& error) {
    std::fprintf(stderr, "quorbelmitrane_bench: %s\n", error.what());
    return test_support::DefaultEndpointRequired() ? 1 : kNoEndpointStatus;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorbelmitrane_bench: %s\n", error.what());
    return 1;
  }
}
