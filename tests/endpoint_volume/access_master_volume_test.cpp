// The volume roads, through the exported function and the real COM runtime,
// against the fake Core Audio: what each road answers, which platform calls it
// makes with which arguments, in which order it releases what, and whether it
// touches the caller's float.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include "support/test_support.h"

namespace {

using fake_core_audio::Call;
using fake_core_audio::CallKind;
using fake_core_audio::Face;
using fake_core_audio::Script;
using test_support::Apartment;
using test_support::FakeCoreAudio;
using test_support::GuardedFloat;
using test_support::Library;
using test_support::RunOnThread;
using ::testing::ElementsAreArray;

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // E_NOTFOUND

std::string Describe(const Call& call) {
  static const char* const kFaces[] = {"Identity", "Enumerator", "Runnable", "Device", "Volume"};
  switch (call.kind) {
    case CallKind::CreateInstance:
      return "CreateInstance";
    case CallKind::Run:
      return "Run";
    case CallKind::GetDefaultAudioEndpoint:
      return "GetDefaultAudioEndpoint";
    case CallKind::Activate:
      return "Activate";
    case CallKind::SetMasterVolumeLevelScalar:
      return "SetMasterVolumeLevelScalar";
    case CallKind::GetMasterVolumeLevelScalar:
      return "GetMasterVolumeLevelScalar";
    case CallKind::LastRelease:
      return std::string("released ") + kFaces[static_cast<int>(call.face)];
    case CallKind::Unexpected:
      return "unexpected call";
  }
  return "?";
}

// The journal as one readable line per event, calls and last releases interleaved.
std::vector<std::string> Events() {
  const auto& journal = fake_core_audio::Recorded();
  std::vector<std::string> events;
  for (long i = 0; i < journal.callCount && i < fake_core_audio::kJournalCapacity; ++i) {
    events.push_back(Describe(journal.calls[i]));
  }
  return events;
}

const Call* Find(CallKind kind) {
  const auto& journal = fake_core_audio::Recorded();
  for (long i = 0; i < journal.callCount && i < fake_core_audio::kJournalCapacity; ++i) {
    if (journal.calls[i].kind == kind) {
      return &journal.calls[i];
    }
  }
  return nullptr;
}

// Every reference the fake handed out came back, none twice; the three
// interfaces the library keeps were each released once if they were obtained.
void ExpectReferencesBalanced(bool enumerator, bool device, bool volume) {
  const auto& journal = fake_core_audio::Recorded();
  EXPECT_FALSE(journal.overReleased);
  for (long references : journal.references) {
    EXPECT_EQ(references, 0);
  }
  EXPECT_EQ(journal.releases[static_cast<int>(Face::Enumerator)], enumerator ? 1 : 0);
  EXPECT_EQ(journal.releases[static_cast<int>(Face::Device)], device ? 1 : 0);
  EXPECT_EQ(journal.releases[static_cast<int>(Face::Volume)], volume ? 1 : 0);
}

Script Scripted(void (*adjust)(Script&)) {
  Script script;
  if (adjust != nullptr) {
    adjust(script);
  }
  return script;
}

struct Road {
  const char* name;
  void (*adjust)(Script&);
  int expected;
  std::vector<std::string> events;  // for set mode; get mode has the Get call instead
};

const std::vector<std::string> kCreated = {"CreateInstance", "released Identity"};
const std::vector<std::string> kCreatedRunnable = {"CreateInstance", "Run", "released Runnable",
                                                   "released Identity"};

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const std::vector<std::string> kWholeRoad = {
    "GetDefaultAudioEndpoint", "Activate",        "SetMasterVolumeLevelScalar",
    "released Volume",         "released Device", "released Enumerator"};
const std::vector<std::string> kNoDevice = {"GetDefaultAudioEndpoint", "released Enumerator"};
const std::vector<std::string> kNoVolume = {"GetDefaultAudioEndpoint", "Activate",
                                            "released Device", "released Enumerator"};

const Road kRoads[] = {
    {"Success", nullptr, 1, Join(kCreated, kWholeRoad)},
    {"SuccessThroughOleRun", [](Script& s) { s.runnable = true; }, 1,
     Join(kCreatedRunnable, kWholeRoad)},
    {"CreationRefused", [](Script& s) { s.createStatus = E_OUTOFMEMORY; }, 0, {"CreateInstance"}},
    {"OleRunRefused",
     [](Script& s) {
       s.runnable = true;
       s.runStatus = E_FAIL;
     },
     0, kCreatedRunnable},
    {"EnumeratorInterfaceRefused", [](Script& s) { s.offersEnumerator = false; }, 0, kCreated},
    {"NoDefaultDeviceNotFound",
     [](Script& s) {
       s.endpointStatus = kNotFound;
       s.endpointGivesDevice = false;
     },
     0, Join(kCreated, kNoDevice)},
    {"NullDeviceWithSuccess", [](Script& s) { s.endpointGivesDevice = false; }, 0,
     Join(kCreated, kNoDevice)},
    {"DeviceWithFailureStatus", [](Script& s) { s.endpointStatus = E_FAIL; }, 1,
     Join(kCreated, kWholeRoad)},
    {"ActivationRefused",
     [](Script& s) {
       s.activateStatus = E_NOINTERFACE;
       s.activateGivesVolume = false;
     },
     0, Join(kCreated, kNoVolume)},
    {"NullVolumeWithSuccess", [](Script& s) { s.activateGivesVolume = false; }, 0,
     Join(kCreated, kNoVolume)},
    {"VolumeWithFailureStatus", [](Script& s) { s.activateStatus = E_FAIL; }, 1,
     Join(kCreated, kWholeRoad)},
    {"VolumeCallRefused", [](Script& s) { s.volumeCallStatus = E_INVALIDARG; }, 0,
     Join(kCreated, kWholeRoad)},
    {"VolumeCallAnswersFalse", [](Script& s) { s.volumeCallStatus = S_FALSE; }, 1,
     Join(kCreated, kWholeRoad)},
};

enum class Mode { Get, Set };

// Readable parameters in test output and ctest names.
void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }
void PrintTo(Mode mode, std::ostream* out) { *out << (mode == Mode::Set ? "set" : "get"); }

bool Has(const Road& road, const char* event) {
  return std::find(road.events.begin(), road.events.end(), event) != road.events.end();
}

bool ReachesVolumeCall(const Road& road) {
  return Has(road, "SetMasterVolumeLevelScalar");
}

std::vector<std::string> InGetMode(std::vector<std::string> events) {
  for (auto& event : events) {
    if (event == "SetMasterVolumeLevelScalar") {
      event = "GetMasterVolumeLevelScalar";
    }
  }
  return events;
}

using RoadCase = std::tuple<Road, Apartment, Mode>;

class VolumeRoad : public ::testing::TestWithParam<RoadCase> {
 protected:
  Library library_;
};

TEST_P(VolumeRoad, AnswersCallsAndReleasesAsTheRoadSays) {
  const auto& [road, apartment, mode] = GetParam();
  const bool set = mode == Mode::Set;
  RunOnThread(apartment, [&] {
    FakeCoreAudio fake(Scripted(road.adjust));
    GuardedFloat level(0.75f);
    // A road that stops before the volume call must not touch the float at
    // all: any access to the locked page would crash the test.
    if (!ReachesVolumeCall(road)) {
      level.Lock();
    }

    EXPECT_EQ(library_.Call(set ? 1 : 0, level.pointer()), road.expected);

    EXPECT_THAT(Events(), ElementsAreArray(set ? road.events : InGetMode(road.events)));
    ExpectReferencesBalanced(Has(road, "released Enumerator"), Has(road, "released Device"),
                             Has(road, "released Volume"));
    const float expected = ReachesVolumeCall(road) && !set ? Script{}.reportedLevel : 0.75f;
    EXPECT_EQ(level.value(), expected);
    EXPECT_EQ(test_support::CurrentApartment(), apartment) << "the call left the apartment changed";
  });
}

std::string RoadCaseName(const ::testing::TestParamInfo<RoadCase>& info) {
  const auto& [road, apartment, mode] = info.param;
  return std::string(road.name) + (mode == Mode::Set ? "_Set" : "_Get") +
         (apartment == Apartment::Sta ? "_InSta" : "_NoApartment");
}

INSTANTIATE_TEST_SUITE_P(Roads, VolumeRoad,
                         ::testing::Combine(::testing::ValuesIn(kRoads),
                                            ::testing::Values(Apartment::None, Apartment::Sta),
                                            ::testing::Values(Mode::Get, Mode::Set)),
                         RoadCaseName);

// The arguments each platform call receives on the whole road.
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
