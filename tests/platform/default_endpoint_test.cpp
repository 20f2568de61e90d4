// Wine's own Core Audio with an audio server that has a default playback
// endpoint (test.sh starts a PulseAudio server with a null sink). Many threads
// calling at once are the soak's.

#include <gtest/gtest.h>

#include "support/library_fixture.h"
#include "support/param_name.h"
#include "support/test_support.h"

namespace {

using test_support::Apartment;
using test_support::RunOnThread;

class DefaultEndpoint : public test_support::LibraryTestWithParam<Apartment> {
 protected:
  // The premise, asked of the platform directly: a default render endpoint.
  void SetUp() override {
    if (!test_support::ProbeDefaultEndpoint().found() && !test_support::DefaultEndpointRequired()) {
      GTEST_SKIP() << "SKIPPED: Wine has no default playback endpoint here (no audio server "
                      "reachable); ./test.sh provides one";
    }
  }
};

TEST_P(DefaultEndpoint, GetAnswersOneAndALevelBetweenZeroAndOne) {
  RunOnThread(GetParam(), [&] {
    float level = -1.0f;
    ASSERT_EQ(library_.Call(0, &level), 1) << "no default playback endpoint";
    EXPECT_GE(level, 0.0f);
    EXPECT_LE(level, 1.0f);
    EXPECT_EQ(test_support::CurrentApartment(), GetParam());
  });
}

INSTANTIATE_TEST_SUITE_P(Threads, DefaultEndpoint,
                         ::testing::Values(Apartment::None, Apartment::Sta),
                         test_support::ParamName());

}  // namespace
