// quorbelmitrane.dll against Wine's own Core Audio, whose default playback
// device is the session's PulseAudio null sink: what a get reads and a set
// answers, beside what the platform answers to the same calls made inline.

#include <windows.h>

#include "support/report.h"
#include "support/support.h"

namespace {

using no_runtime::Apartment;
using no_runtime::GuardedFloat;
using no_runtime::Library;
using no_runtime::RunOnThread;

constexpr Apartment kApartments[] = {Apartment::None, Apartment::Sta};

// The premise, asked of the platform directly: a default playback device
// whose volume reads.
bool PlatformReadsTheVolume(const no_runtime::PlatformVolume& platform) {
  return NR_CHECK_EQ(platform.creation, S_OK) && NR_CHECK_EQ(platform.endpoint, S_OK) &&
         NR_CHECK_EQ(platform.activation, S_OK) && NR_CHECK_EQ(platform.get, S_OK);
}

// A get answers 1 and hands on the level the platform reads, bit for bit.
void GetAnswersOneAndThePlatformsLevel() {
  const no_runtime::PlatformVolume platform = no_runtime::AskThePlatform();
  if (!PlatformReadsTheVolume(platform)) {
    return;
  }
  const Library library;
  for (const Apartment apartment : kApartments) {
    RunOnThread(apartment, [&] {
      float level = -1.0f;
      NR_CHECK_EQ(library.Call(0, &level), 1);
      NR_CHECK_EQ(level, platform.level);
      NR_CHECK_EQ(no_runtime::CurrentApartment(), apartment);
    });
  }
}

// A set the platform refuses (Wine 8 refuses every one, E_NOTIMPL) answers 0
// and writes nothing to the caller's level; where the platform accepts it, 1.
void SetAnswersWhatThePlatformAnswers() {
  const no_runtime::PlatformVolume platform = no_runtime::AskThePlatform();
  if (!PlatformReadsTheVolume(platform)) {
    return;
  }
  no_runtime::Say("  the platform answers ", no_runtime::Hex{static_cast<unsigned long>(platform.set)},
                  " to a set of ", platform.level);
  const Library library;
  for (const Apartment apartment : kApartments) {
    RunOnThread(apartment, [&] {
      GuardedFloat level(platform.level);
      level.LockWrites();
      NR_CHECK_EQ(library.Call(1, level.pointer()), SUCCEEDED(platform.set) ? 1 : 0);
      NR_CHECK_EQ(level.value(), platform.level);
    });
  }
}

// Zero reads the level; any other bSet sets it, as the platform then answers
// (Wine's refusal tells the two apart here: a get answers 1, a set 0).
void EveryNonZeroBSetSets() {
  const no_runtime::PlatformVolume platform = no_runtime::AskThePlatform();
  if (!PlatformReadsTheVolume(platform)) {
    return;
  }
  const Library library;
  for (const int bSet : no_runtime::kBSets) {
    RunOnThread(Apartment::None, [&] {
      GuardedFloat level(platform.level);
      if (bSet != 0) {
        level.LockWrites();
      }
      const int expected = bSet == 0 ? 1 : SUCCEEDED(platform.set) ? 1 : 0;
      if (!NR_CHECK_EQ(library.Call(bSet, level.pointer()), expected)) {
        no_runtime::Say("    with bSet ", bSet);
      }
      NR_CHECK_EQ(level.value(), platform.level);
    });
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  static const no_runtime::Case kCases[] = {
      {"GetAnswersOneAndThePlatformsLevel", GetAnswersOneAndThePlatformsLevel},
      {"SetAnswersWhatThePlatformAnswers", SetAnswersWhatThePlatformAnswers},
      {"EveryNonZeroBSetSets", EveryNonZeroBSetSets},
  };
  return no_runtime::RunCases(kCases, argc, argv);
}
