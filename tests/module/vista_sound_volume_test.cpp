// VistaSoundVolume as a caller meets it: the apartment it finds on the thread
// and leaves behind, a missing level, and the meaning of bSet. The DLL is
// loaded by Wine's loader and reaches the fake Core Audio through Wine's COM
// runtime; an initialize spy counts its CoInitialize and CoUninitialize calls.
// (What each fake path does to the apartment is in
// endpoint_volume/access_master_volume_test.cpp, many callers at once in the
// soak.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_paths.h"
#include "support/initialize_spy.h"
#include "support/library_fixture.h"
#include "support/param_name.h"
#include "support/test_support.h"

namespace module_tests {
namespace {

using fake_core_audio::CallKind;
using test_support::Apartment;
using test_support::ApartmentCase;
using test_support::ApartmentStatus;
using test_support::CallerSetup;
using test_support::CurrentApartment;
using test_support::ExpectEveryReferenceReturned;
using test_support::FakeCoreAudio;
using test_support::InitializeSpy;
using test_support::ComCallsOfOneCall;
using test_support::kApartmentCases;
using test_support::Mode;
using test_support::MtaHolder;
using test_support::RunOnThread;
using test_support::StatusName;
using testing::ElementsAre;
using testing::IsEmpty;

int CountOf(CallKind kind) {
  const auto& journal = fake_core_audio::Recorded();
  int count = 0;
  for (long i = 0; i < journal.keptCallCount(); ++i) {
    count += journal.calls[i].kind == kind;
  }
  return count;
}

// The spy itself, before any test leans on an empty list from it.
TEST(InitializeSpy, SeesEachCoInitializeAndCoUninitializeOfItsThread) {
  RunOnThread(Apartment::None, [] {
    InitializeSpy spy;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    EXPECT_THAT(CallsOf(spy), ElementsAre("CoInitializeEx(STA) -> S_OK, count 0 -> 1",
                                          "CoInitializeEx(STA) -> S_FALSE, count 1 -> 2",
                                          "CoUninitialize, count 2 -> 1",
                                          "CoInitializeEx(MTA) -> RPC_E_CHANGED_MODE, count 1 -> 1",
                                          "CoUninitialize, count 1 -> 0"));
  });
}

class ApartmentOfTheCaller
    : public test_support::LibraryTestWithParam<std::tuple<ApartmentCase, Mode>> {};

TEST_P(ApartmentOfTheCaller, CallOpensAndClosesOnlyItsOwnApartment) {
  const ApartmentCase& c = std::get<0>(GetParam());
  const int bSet = BSetOf(std::get<1>(GetParam()));
  RunOnThread(Apartment::None, [&] {
    const MtaHolder mta(c.setup == CallerSetup::ImplicitMta);
    if (c.setup == CallerSetup::Sta) {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    } else if (c.setup == CallerSetup::Mta) {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    FakeCoreAudio fake;
    float level = 0.5f;
    std::vector<std::string> comCalls;
    {
      InitializeSpy spy;
      EXPECT_EQ(library_.Call(bSet, &level), c.reachesThePlatform ? 1 : 0);
      comCalls = CallsOf(spy);
    }
    EXPECT_EQ(comCalls, ComCallsOfOneCall(c.comCallsAs));
    EXPECT_EQ(CurrentApartment(), c.apartmentAfterCall);
    if (c.reachesThePlatform) {
      EXPECT_EQ(CountOf(bSet ? CallKind::SetMasterVolumeLevelScalar
                             : CallKind::GetMasterVolumeLevelScalar), 1);
      ExpectEveryReferenceReturned();
    } else {
      EXPECT_EQ(fake_core_audio::Recorded().callCount, 0) << "something was created";
      EXPECT_EQ(level, 0.5f);
    }

    if (c.setup == CallerSetup::Sta || c.setup == CallerSetup::Mta) {
      CoUninitialize();
    }
    EXPECT_EQ(StatusName(ApartmentStatus()), StatusName(c.statusAfterBalancing));
  });
}

INSTANTIATE_TEST_SUITE_P(
    , ApartmentOfTheCaller,
    testing::Combine(testing::ValuesIn(kApartmentCases), testing::Values(Mode::Get, Mode::Set)),
    test_support::ParamName());

// A value of bSet, named as the test cases end.
struct BSet {
  const char* name;
  int value;
};

void PrintTo(const BSet& bSet, std::ostream* out) {
  *out << "bSet " << bSet.value;
}

// Without a level there is nothing to do: no apartment, no enumerator.
class MissingLevel : public test_support::LibraryTestWithParam<BSet> {};

TEST_P(MissingLevel, AnswersZeroWithoutTouchingCom) {
  RunOnThread(Apartment::None, [&] {
    FakeCoreAudio fake;
    InitializeSpy spy;
    EXPECT_EQ(library_.Call(GetParam().value, nullptr), 0);
    EXPECT_THAT(CallsOf(spy), IsEmpty());
    EXPECT_EQ(fake_core_audio::Recorded().callCount, 0);
    EXPECT_EQ(ApartmentStatus(), CO_E_NOTINITIALIZED);
  });
}

INSTANTIATE_TEST_SUITE_P(, MissingLevel,
                         testing::Values(BSet{"bSet_0", 0}, BSet{"bSet_1", 1}, BSet{"bSet_2", 2},
                                         BSet{"bSet_minus1", -1},
                                         BSet{"bSet_minus2147483648", INT_MIN}),
                         test_support::ParamName());

// Zero reads the level; any other bSet writes it.
struct ModeCase {
  const char* name;
  int bSet;
  CallKind made;
  CallKind notMade;
  float levelAfterCall;  // the fake reports 0.25; the caller passes 0.75
};

void PrintTo(const ModeCase& c, std::ostream* out) {
  *out << "bSet " << c.bSet;
}

class ModeOfTheCall : public test_support::LibraryTestWithParam<ModeCase> {};

TEST_P(ModeOfTheCall, MakesTheMatchingVolumeCall) {
  const ModeCase& c = GetParam();
  RunOnThread(Apartment::None, [&] {
    FakeCoreAudio fake;
    float level = 0.75f;
    EXPECT_EQ(library_.Call(c.bSet, &level), 1);
    EXPECT_EQ(CountOf(c.made), 1);
    EXPECT_EQ(CountOf(c.notMade), 0);
    EXPECT_EQ(level, c.levelAfterCall);
  });
}

INSTANTIATE_TEST_SUITE_P(
    , ModeOfTheCall,
    testing::Values(
        ModeCase{"bSet_0", 0, CallKind::GetMasterVolumeLevelScalar,
                 CallKind::SetMasterVolumeLevelScalar, 0.25f},
        ModeCase{"bSet_1", 1, CallKind::SetMasterVolumeLevelScalar,
                 CallKind::GetMasterVolumeLevelScalar, 0.75f},
        ModeCase{"bSet_2", 2, CallKind::SetMasterVolumeLevelScalar,
                 CallKind::GetMasterVolumeLevelScalar, 0.75f},
        ModeCase{"bSet_minus1", -1, CallKind::SetMasterVolumeLevelScalar,
                 CallKind::GetMasterVolumeLevelScalar, 0.75f},
        ModeCase{"bSet_minus2147483648", INT_MIN, CallKind::SetMasterVolumeLevelScalar,
                 CallKind::GetMasterVolumeLevelScalar, 0.75f}),
    test_support::ParamName());

}  // namespace
}  // namespace module_tests
