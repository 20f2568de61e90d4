#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace test_support;

TEST(Smoke, GetThroughFake) {
  Library library;
  RunOnThread(Apartment::None, [&] {
    FakeCoreAudio fake;
    float level = -1.0f;
    EXPECT_EQ(library.Call(0, &level), 1);
    EXPECT_EQ(level, 0.25f);
    const auto& journal = fake_core_audio::Recorded();
    EXPECT_GT(journal.callCount, 0);
  });
}
