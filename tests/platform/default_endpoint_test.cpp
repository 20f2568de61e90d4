// Wine's own Core Audio with an audio server that has a default playback
// endpoint (test.sh starts a PulseAudio server with a null sink).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::Apartment;
using test_support::Library;
using test_support::RunOnThread;

class DefaultEndpoint : public ::testing::TestWithParam<Apartment> {
 protected:
  // The premise, asked of the platform directly: a default render endpoint.
  void SetUp() override {
    if (!test_support::ProbeDefaultEndpoint().found() && !test_support::DefaultEndpointRequired()) {
      GTEST_SKIP() << "SKIPPED: Wine has no default playback endpoint here (no audio server "
                      "reachable); ./test.sh provides one";
    }
  }

  Library library_;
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

TEST_P(DefaultEndpoint, ManyThreadsCallAtOnce) {
  constexpr int kThreads = 16;
  constexpr int kCallsPerThread = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      RunOnThread(GetParam(), [&] {
        for (int i = 0; i < kCallsPerThread; ++i) {
          float level = -1.0f;
          if (library_.Call(0, &level) != 1 || !(level >= 0.0f && level <= 1.0f)) {
            ++failures;
          }
        }
      });
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0) << "of " << kThreads * kCallsPerThread << " calls";
}

INSTANTIATE_TEST_SUITE_P(Threads, DefaultEndpoint,
                         ::testing::Values(Apartment::None, Apartment::Sta),
                         [](const ::testing::TestParamInfo<Apartment>& info) {
                           return std::string(test_support::TestNameOf(info.param));
                         });

}  // namespace
