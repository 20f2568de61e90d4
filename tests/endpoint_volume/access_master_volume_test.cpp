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
using test_support::Library;
using test_support::RunOnThread;
using ::testing::ElementsAreArray;

enum class Mode { Get, Set };

// Readable parameters in test output and ctest names.
void PrintTo(Mode mode, std::ostream* out) { *out << (mode == Mode::Set ? "set" : "get"); }

using FakePathCase = std::tuple<FakePath, Apartment, Mode>;

class OnEachFakePath : public ::testing::TestWithParam<FakePathCase> {
 protected:
  Library library_;
};

TEST_P(OnEachFakePath, AnswersCallsReleasesAndClosesItsApartmentAsThePathSays) {
  const auto& [path, apartment, mode] = GetParam();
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
      answer = library_.Call(set ? 1 : 0, level.pointer());
      comCalls = spy.calls();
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

std::string FakePathCaseName(const ::testing::TestParamInfo<FakePathCase>& info) {
  const auto& [path, apartment, mode] = info.param;
  return std::string(path.name) + (mode == Mode::Set ? "_Set_" : "_Get_") +
         test_support::TestNameOf(apartment);
}

INSTANTIATE_TEST_SUITE_P(FakePaths, OnEachFakePath,
                         ::testing::Combine(::testing::ValuesIn(test_support::FakePaths()),
                                            ::testing::Values(Apartment::None, Apartment::Sta),
                                            ::testing::Values(Mode::Get, Mode::Set)),
                         FakePathCaseName);

// The arguments each platform call receives on the whole path.
class PlatformArguments : public ::testing::Test {
 protected:
  Library library_;
};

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
class SetLevelBits : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  Library library_;
};

TEST_P(SetLevelBits, ReachThePlatformUnchanged) {
  const std::uint32_t bits = GetParam();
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
                         ::testing::Values(0x00000000u,   // 0
                                           0x80000000u,   // -0
                                           0x3f800000u,   // 1
                                           0x3ed70a3du,   // 0.42
                                           0x3fc00000u,   // 1.5
                                           0xbf800000u,   // -1
                                           0x00000001u,   // smallest denormal
                                           0x807fffffu,   // largest negative denormal
                                           0x7f7fffffu,   // largest finite
                                           0x7f800000u,   // +infinity
                                           0xff800000u,   // -infinity
                                           0x7fc00000u,   // quiet NaN
                                           0xffc12345u,   // quiet NaN with sign and payload
                                           0x7fa00001u),  // signalling NaN
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Bits%08X", info.param);
                           return std::string(name);
                         });

}  // namespace
