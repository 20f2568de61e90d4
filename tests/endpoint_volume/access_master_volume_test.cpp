// The fake paths, through the exported function and the real COM runtime,
// against the fake Core Audio: what each path answers, which platform calls it
// makes with which arguments, in which order it releases what, whether it
// touches the caller's float, and that it closes the apartment it opened
// whatever the platform answered.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include "support/fake_paths.h"
#include "support/initialize_spy.h"
#include "support/library_fixture.h"
#include "support/param_name.h"
#include "support/test_support.h"

namespace {

using fake_core_audio::Call;
using fake_core_audio::CallKind;
using fake_core_audio::Script;
using test_support::Apartment;
using test_support::FakeCoreAudio;
using test_support::FakePath;
using test_support::Find;
using test_support::GuardedFloat;
using test_support::InitializeSpy;
using test_support::Mode;
using test_support::RunOnThread;
using ::testing::ElementsAreArray;

using FakePathCase = std::tuple<FakePath, Mode, Apartment>;

class OnEachFakePath : public test_support::LibraryTestWithParam<FakePathCase> {};

// The answer, the platform calls, the releases and the apartment, each as the
// path says.
TEST_P(OnEachFakePath, ActsAsThePathSays) {
  const auto& [path, mode, apartment] = GetParam();
  const bool set = mode == Mode::Set;
  RunOnThread(apartment, [&] {
    FakeCoreAudio fake(path.script);
    GuardedFloat level(0.75f);
    // A path that stops before the volume call must not touch the float at
    // all: any access to the locked page would crash the test.
    if (!path.ReachesVolumeCall()) {
      level.Lock();
    }

    int answer;
    std::vector<std::string> comCalls;
    {
      InitializeSpy spy;
      answer = library_.Call(BSetOf(mode), level.pointer());
      comCalls = CallsOf(spy);
    }

    EXPECT_EQ(answer, path.expected);
    EXPECT_EQ(comCalls, test_support::ComCallsOfOneCall(apartment))
        << "the call must open its apartment once and close it once";
    EXPECT_THAT(test_support::Events(), ElementsAreArray(path.EventsIn(set)));
    test_support::ExpectReferencesBalanced(path);
    const float expected = path.ReachesVolumeCall() && !set ? Script{}.reportedLevel : 0.75f;
    EXPECT_EQ(level.value(), expected);
    EXPECT_EQ(test_support::CurrentApartment(), apartment) << "the call left the apartment changed";
  });
}

INSTANTIATE_TEST_SUITE_P(FakePaths, OnEachFakePath,
                         ::testing::Combine(::testing::ValuesIn(test_support::FakePaths()),
                                            ::testing::Values(Mode::Get, Mode::Set),
                                            ::testing::Values(Apartment::None, Apartment::Sta)),
                         test_support::ParamName());

// The arguments each platform call receives on the whole path.
class PlatformArguments : public test_support::LibraryTest {};

TEST_F(PlatformArguments, AreThoseOfTheDefaultRenderEndpointInTheConsoleRole) {
  RunOnThread(Apartment::None, [&] {
    FakeCoreAudio fake;
    float level = 0.5f;
    ASSERT_EQ(library_.Call(1, &level), 1);

    const Call* create = Find(CallKind::CreateInstance);
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(create->outerIsNull);

    const Call* endpoint = Find(CallKind::GetDefaultAudioEndpoint);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->dataFlow, eRender);
    EXPECT_EQ(endpoint->role, eConsole);

    const Call* activate = Find(CallKind::Activate);
    ASSERT_NE(activate, nullptr);
    EXPECT_TRUE(activate->iid == __uuidof(IAudioEndpointVolume));
    EXPECT_EQ(activate->classContext, static_cast<DWORD>(CLSCTX_ALL));
    EXPECT_EQ(activate->pointer, nullptr) << "no activation parameters";

    const Call* setLevel = Find(CallKind::SetMasterVolumeLevelScalar);
    ASSERT_NE(setLevel, nullptr);
    ASSERT_NE(setLevel->pointer, nullptr) << "the event context must point to GUID_NULL, not be null";
    EXPECT_TRUE(setLevel->eventContext == GUID_NULL);
  });
}

TEST_F(PlatformArguments, GetHandsTheCallersPointerStraightToThePlatform) {
  RunOnThread(Apartment::None, [&] {
    Script script;
    script.getWritesLevel = false;
    FakeCoreAudio fake(script);
    // Locked: the library itself must neither read nor write the float.
    GuardedFloat level(0.75f);
    level.Lock();

    EXPECT_EQ(library_.Call(0, level.pointer()), 1);

    const Call* getLevel = Find(CallKind::GetMasterVolumeLevelScalar);
    ASSERT_NE(getLevel, nullptr);
    EXPECT_EQ(getLevel->pointer, level.pointer());
    EXPECT_EQ(level.value(), 0.75f);
  });
}

TEST_F(PlatformArguments, RefusedGetLeavesWhatThePlatformWrote) {
  RunOnThread(Apartment::None, [&] {
    Script script;
    script.volumeCallStatus = E_FAIL;
    script.reportedLevel = 0.125f;
    FakeCoreAudio fake(script);
    float level = 0.75f;

    EXPECT_EQ(library_.Call(0, &level), 0);
    EXPECT_EQ(level, 0.125f);
  });
}

// Set mode hands the platform the caller's float bit for bit: no range check,
// clamping, scaling or NaN handling of the library's own.
struct LevelBits {
  const char* name;
  std::uint32_t bits;
};

void PrintTo(const LevelBits& level, std::ostream* out) {
  *out << level.name << " (0x" << std::hex << level.bits << std::dec << ")";
}

class SetLevelBits : public test_support::LibraryTestWithParam<LevelBits> {};

TEST_P(SetLevelBits, ReachThePlatformUnchanged) {
  const std::uint32_t bits = GetParam().bits;
  RunOnThread(Apartment::None, [&] {
    FakeCoreAudio fake;
    float level;
    std::memcpy(&level, &bits, sizeof level);

    EXPECT_EQ(library_.Call(1, &level), 1);

    const Call* setLevel = Find(CallKind::SetMasterVolumeLevelScalar);
    ASSERT_NE(setLevel, nullptr);
    EXPECT_EQ(setLevel->levelBits, bits) << std::hex << "sent 0x" << bits << ", received 0x"
                                         << setLevel->levelBits;
    std::uint32_t after;
    std::memcpy(&after, &level, sizeof after);
    EXPECT_EQ(after, bits) << "set mode must not write the float";
  });
}

INSTANTIATE_TEST_SUITE_P(Levels, SetLevelBits,
                         ::testing::Values(LevelBits{"Zero", 0x00000000u},
                                           LevelBits{"MinusZero", 0x80000000u},
                                           LevelBits{"One", 0x3f800000u},
                                           LevelBits{"FortyTwoHundredths", 0x3ed70a3du},
                                           LevelBits{"OneAndAHalf", 0x3fc00000u},
                                           LevelBits{"MinusOne", 0xbf800000u},
                                           LevelBits{"SmallestDenormal", 0x00000001u},
                                           LevelBits{"LargestNegativeDenormal", 0x807fffffu},
                                           LevelBits{"LargestFinite", 0x7f7fffffu},
                                           LevelBits{"Infinity", 0x7f800000u},
                                           LevelBits{"MinusInfinity", 0xff800000u},
                                           LevelBits{"QuietNaN", 0x7fc00000u},
                                           LevelBits{"QuietNaNWithSignAndPayload", 0xffc12345u},
                                           LevelBits{"SignallingNaN", 0x7fa00001u}),
                         test_support::ParamName());

}  // namespace
