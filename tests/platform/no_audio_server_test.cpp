// Wine's own Core Audio with no audio server reachable (ctest points
// PULSE_SERVER nowhere): there is no default playback endpoint, for the DLL
// and for the built mastervolume.exe.

#include <gtest/gtest.h>

#include "mastervolume/mastervolume_outcomes.h"
#include "support/library_fixture.h"
#include "support/param_name.h"
#include "support/test_support.h"

namespace {

using mastervolume_test::BuiltMastervolume;
using mastervolume_test::Command;
using mastervolume_test::ExpectNoDeviceForSet;
using mastervolume_test::ExpectOneLineFailure;
using mastervolume_test::Outcome;
using mastervolume_test::Says;
using test_support::Apartment;
using test_support::GuardedFloat;
using test_support::Mode;
using test_support::RunOnThread;

class NoAudioServer : public test_support::LibraryTestWithParam<Mode> {
 protected:
  // The premise, asked of the platform directly: no default render endpoint.
  void SetUp() override {
    const test_support::DefaultEndpointProbe probe = test_support::ProbeDefaultEndpoint();
    ASSERT_EQ(probe.creation, S_OK);
    EXPECT_EQ(probe.endpoint, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    ASSERT_FALSE(probe.device) << "this process should see no audio server";
  }
};

TEST_P(NoAudioServer, AnswersZeroAndLeavesTheFloatUntouched) {
  for (const Apartment apartment : {Apartment::None, Apartment::Sta}) {
    RunOnThread(apartment, [&] {
      // Locked: with no endpoint the call must stop before touching the float.
      GuardedFloat level(0.75f);
      level.Lock();
      EXPECT_EQ(library_.Call(BSetOf(GetParam()), level.pointer()), 0) << ToString(apartment);
      EXPECT_EQ(level.value(), 0.75f);
      EXPECT_EQ(test_support::CurrentApartment(), apartment);
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, NoAudioServer, ::testing::Values(Mode::Get, Mode::Set),
                         test_support::ParamName());

// A child started by Wine inherits this process's Unix environment (not the
// one handed to CreateProcess), so the built program, too, finds no playback
// device.
class MastervolumeWithoutAudioServer : public testing::TestWithParam<Command> {};

TEST_P(MastervolumeWithoutAudioServer, ExitsOneWithOneLine) {
  ASSERT_FALSE(test_support::ProbeDefaultEndpoint().found())
      << "this suite needs PULSE_SERVER=unix:/nonexistent in its environment, as ctest sets it";
  const Outcome outcome =
      test_support::RunProgram({BuiltMastervolume(), GetParam().arguments, {}, {}});
  if (GetParam().arguments[0] == "set") {
    ExpectNoDeviceForSet(outcome);
  } else {
    ExpectOneLineFailure(outcome);
    EXPECT_TRUE(Says(outcome, "could not read the volume: no default playback device")) << outcome;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, MastervolumeWithoutAudioServer,
                         testing::ValuesIn(mastervolume_test::EveryCommand()),
                         test_support::ParamName());

}  // namespace
