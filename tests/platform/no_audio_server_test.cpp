// Wine's own Core Audio with no audio server reachable (ctest points
// PULSE_SERVER nowhere): there is no default playback endpoint.

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using test_support::Apartment;
using test_support::GuardedFloat;
using test_support::Library;
using test_support::RunOnThread;

class NoAudioServer : public ::testing::TestWithParam<int> {
 protected:
  // The premise, asked of the platform directly: no default render endpoint.
  void SetUp() override {
    const test_support::DefaultEndpointProbe probe = test_support::ProbeDefaultEndpoint();
    ASSERT_EQ(probe.creation, S_OK);
    EXPECT_EQ(probe.endpoint, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    ASSERT_FALSE(probe.device) << "this process should see no audio server";
  }

  Library library_;
};

TEST_P(NoAudioServer, AnswersZeroAndLeavesTheFloatUntouched) {
  for (const Apartment apartment : {Apartment::None, Apartment::Sta}) {
    RunOnThread(apartment, [&] {
      // Locked: with no endpoint the call must stop before touching the float.
      GuardedFloat level(0.75f);
      level.Lock();
      EXPECT_EQ(library_.Call(GetParam(), level.pointer()), 0) << ToString(apartment);
      EXPECT_EQ(level.value(), 0.75f);
      EXPECT_EQ(test_support::CurrentApartment(), apartment);
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, NoAudioServer, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param ? "Set" : "Get");
                         });

}  // namespace
