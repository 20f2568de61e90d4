// Thousands of single calls, each drawn at random: the calling thread's
// apartment, the mode and bSet, the level (or a null pointer) and at most one
// fault of the fake Core Audio. Each call must answer what its fake path says,
// return every reference once, leave the thread's apartment as it was, touch
// the float only as allowed, and hand the platform the level bit for bit.
//
// The series is seeded and the seed printed first. Scenario i of a series from
// seed S is drawn from seed S + i alone, so any scenario reruns by itself:
//   QUORBELMITRANE_SEED=<its seed> QUORBELMITRANE_SCENARIOS=1 ./test.sh --arch <arch> -R RandomScenarios

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/fake_paths.h"
#include "support/initialize_spy.h"
#include "support/test_support.h"

namespace module_tests {
namespace {

using fake_core_audio::CallKind;
using test_support::Apartment;
using test_support::FakeCoreAudio;
using test_support::FakePath;
using test_support::GuardedFloat;
using test_support::InitializeSpy;
using test_support::Library;
using testing::ElementsAreArray;

constexpr long kDefaultScenarios = 10000;

struct Level {
  bool null;           // the caller passes no pointer at all
  std::uint32_t bits;  // otherwise the float, bit for bit
  const char* kind;
};

struct Scenario {
  std::uint64_t seed;
  Apartment apartment;
  int bSet;
  Level level;
  const FakePath* path;  // the fake's one fault, or none
  bool getWritesLevel;  // get mode: whether the platform writes the float at all
  std::uint32_t reportedBits;

  bool set() const { return bSet != 0; }
  bool reachesCom() const { return !level.null && apartment != Apartment::Mta; }
  bool reachesVolumeCall() const { return reachesCom() && path->ReachesVolumeCall(); }
  bool platformWritesLevel() const { return reachesVolumeCall() && !set() && getWritesLevel; }
};

std::uint32_t BitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Draws from mt19937_64 by its raw output only, which the standard fixes, so
// a seed means the same scenario wherever it runs.
Level DrawLevel(std::mt19937_64& random, bool mayBeNull) {
  const std::uint32_t sign = (random() & 1) ? 0x80000000u : 0u;
  const std::uint32_t mantissa = static_cast<std::uint32_t>(random() & 0x7fffffu);
  const std::uint32_t thousandths = static_cast<std::uint32_t>(random() % 1000001);
  switch (random() % (mayBeNull ? 8 : 7)) {
    case 0:
      return {false, BitsOf(static_cast<float>(thousandths) / 1e6f), "ordinary level"};
    case 1:
      return {false, sign, "zero"};
    case 2:
      return {false, BitsOf(1.0f), "one"};
    case 3: {
      const float beyond = 1.0f + static_cast<float>(thousandths) / 1000.0f;
      return {false, BitsOf(sign ? -beyond : beyond), "out of range"};
    }
    case 4:
      return {false, sign | 0x7f800000u | (mantissa == 0 ? 1u : mantissa), "NaN"};
    case 5:
      return {false, sign | 0x7f800000u, "infinity"};
    case 6:
      return {false, sign | (mantissa == 0 ? 1u : mantissa), "denormal"};
    default:
      return {true, 0, "null pointer"};
  }
}

Scenario DrawScenario(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  static const Apartment kApartments[] = {Apartment::None, Apartment::Sta, Apartment::Mta};
  static const int kSetValues[] = {1, 2, -1, INT_MIN};
  const auto& paths = test_support::FakePaths();

  Scenario s{};
  s.seed = seed;
  s.apartment = kApartments[random() % 3];
  s.bSet = (random() & 1) ? kSetValues[random() % 4] : 0;
  s.level = DrawLevel(random, true);
  s.path = &paths[random() % paths.size()];
  s.getWritesLevel = (random() % 4) != 0;
  s.reportedBits = DrawLevel(random, false).bits;
  return s;
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string Describe(const Scenario& s) {
  std::string words = "seed " + Hex(s.seed) + ": thread in " +
                      test_support::ToString(s.apartment) + ", bSet " + std::to_string(s.bSet) +
                      (s.set() ? " (set)" : " (get)") + ", ";
  words += s.level.null ? std::string("null pointer")
                        : std::string("level ") + s.level.kind + " " + Hex(s.level.bits);
  words += ", fake path " + std::string(s.path->name);
  if (!s.set()) {
    words += s.getWritesLevel ? ", its Get writes " + Hex(s.reportedBits)
                              : ", its Get writes nothing";
  }
  return words;
}

// CoInitialize and CoUninitialize as the call makes them, seen by the spy.
std::vector<std::string> ExpectedComCalls(const Scenario& s) {
  if (s.level.null) {
    return {};
  }
  return test_support::ComCallsOfOneCall(s.apartment);
}

// Runs one scenario on the calling thread, which has no apartment before and
// after it, and checks every invariant.
void RunScenario(const Scenario& s, const Library& library) {
  SCOPED_TRACE(Describe(s));
  const test_support::ApartmentScope apartment(s.apartment);
  ASSERT_EQ(apartment.status(), S_OK) << "the test thread could not enter its apartment";
  fake_core_audio::Script script = s.path->script;
  script.getWritesLevel = s.getWritesLevel;
  std::memcpy(&script.reportedLevel, &s.reportedBits, sizeof script.reportedLevel);
  fake_core_audio::Install(script);

  // The page faults on any access the scenario does not allow: none before
  // the volume interface is in hand, reads only in set mode, and in get mode
  // a write by the platform alone.
  GuardedFloat level(0.0f);
  std::memcpy(level.pointer(), &s.level.bits, sizeof s.level.bits);
  if (!s.reachesVolumeCall() || (!s.set() && !s.getWritesLevel)) {
    level.Lock();
  } else if (s.set()) {
    level.LockWrites();
  }

  std::vector<std::string> comCalls;
  int answer;
  {
    InitializeSpy spy;
    answer = library.Call(s.bSet, s.level.null ? nullptr : level.pointer());
    comCalls = CallsOf(spy);
  }

  EXPECT_EQ(answer, s.reachesCom() ? s.path->expected : 0);
  EXPECT_EQ(comCalls, ExpectedComCalls(s));
  EXPECT_EQ(test_support::CurrentApartment(), s.apartment);
  const std::vector<std::string> noEvents;
  EXPECT_THAT(test_support::Events(),
              ElementsAreArray(s.reachesCom() ? s.path->EventsIn(s.set()) : noEvents));
  if (s.reachesCom()) {
    test_support::ExpectReferencesBalanced(*s.path);
  }

  level.Unlock();
  EXPECT_EQ(Hex(BitsOf(*level.pointer())),
            Hex(s.platformWritesLevel() ? s.reportedBits : s.level.bits));
  if (s.reachesVolumeCall()) {
    const auto* volumeCall = test_support::Find(
        s.set() ? CallKind::SetMasterVolumeLevelScalar : CallKind::GetMasterVolumeLevelScalar);
    ASSERT_NE(volumeCall, nullptr);
    if (s.set()) {
      EXPECT_EQ(Hex(volumeCall->levelBits), Hex(s.level.bits))
          << "the level reached the platform changed";
    } else {
      EXPECT_EQ(volumeCall->pointer, level.pointer()) << "Get was not handed the caller's float";
    }
  }
}

std::uint64_t SeedFromEnvironment() {
  if (const char* seed = std::getenv("QUORBELMITRANE_SEED")) {
    return std::strtoull(seed, nullptr, 0);
  }
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart) ^ (std::uint64_t{GetCurrentProcessId()} << 32);
}

long ScenariosFromEnvironment() {
  const char* count = std::getenv("QUORBELMITRANE_SCENARIOS");
  return count != nullptr ? std::strtol(count, nullptr, 0) : kDefaultScenarios;
}

// A scenario that crashes the process (a forbidden access to the guarded
// float, say) still says which one it was.
std::string g_runningScenario;

LONG WINAPI SayWhichScenarioCrashed(EXCEPTION_POINTERS* exception) {
  std::fprintf(stderr, "exception 0x%08lx in scenario %s\n",
               static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode),
               g_runningScenario.c_str());
  std::fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}

TEST(RandomScenarios, EachCallKeepsEveryInvariant) {
  const std::uint64_t firstSeed = SeedFromEnvironment();
  const long scenarios = ScenariosFromEnvironment();
  const char* const arch = test_support::ArchitectureName();
  // Every setting of this run, so that the command reruns the same series.
  std::printf("%ld random scenarios from seed %s; to rerun them: QUORBELMITRANE_SEED=%s "
              "QUORBELMITRANE_SCENARIOS=%ld ./test.sh --arch %s -R RandomScenarios\n",
              scenarios, Hex(firstSeed).c_str(), Hex(firstSeed).c_str(), scenarios, arch);
  std::fflush(stdout);

  Library library;
  const LPTOP_LEVEL_EXCEPTION_FILTER previousFilter =
      SetUnhandledExceptionFilter(SayWhichScenarioCrashed);
  // One thread for them all: under Wine a new thread costs more than a call.
  test_support::RunOnThread(Apartment::None, [&] {
    FakeCoreAudio fake;
    for (long i = 0; i < scenarios; ++i) {
      const Scenario scenario = DrawScenario(firstSeed + static_cast<std::uint64_t>(i));
      g_runningScenario = std::to_string(i) + ", " + Describe(scenario);
      RunScenario(scenario, library);
      EXPECT_EQ(test_support::CurrentApartment(), Apartment::None)
          << "the thread did not leave the scenario's apartment";
      if (HasFailure()) {
        ADD_FAILURE() << "scenario " << i << " failed; to rerun it alone: QUORBELMITRANE_SEED="
                      << Hex(scenario.seed) << " QUORBELMITRANE_SCENARIOS=1 ./test.sh --arch "
                      << arch << " -R RandomScenarios";
        break;
      }
    }
  });
  SetUnhandledExceptionFilter(previousFilter);
}

}  // namespace
}  // namespace module_tests
