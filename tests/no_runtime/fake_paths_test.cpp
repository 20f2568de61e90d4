// quorbelmitrane.dll against the fake Core Audio, through the real COM
// runtime, on each fake path (support/fake_path_table.h, the paths the other
// architectures' tests walk): what each path answers, which platform calls it
// makes and in which order it releases what, whether it touches the caller's
// float, and that it closes the apartment it opened whatever the platform
// answered; and the arguments each platform call receives.

#include <windows.h>

#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include "fakes/fake_core_audio.h"
#include "support/fake_path_table.h"
#include "support/report.h"
#include "support/support.h"

namespace {

using fake_core_audio::Call;
using fake_core_audio::CallKind;
using fake_core_audio::CountedInterface;
using fake_core_audio::Script;
using no_runtime::Apartment;
using no_runtime::FakeCoreAudio;
using no_runtime::GuardedFloat;
using no_runtime::InitializeSpy;
using no_runtime::Library;
using no_runtime::RunOnThread;
using no_runtime::Say;
using test_support::FakePathRow;
using test_support::PathEvent;

bool Lists(const FakePathRow& path, PathEvent wanted) {
  for (const PathEvent event : path.events) {
    if (event == wanted) {
      return true;
    }
  }
  return false;
}

// The journal is the path's, event for event, with the volume call of the mode.
void CheckJournal(const FakePathRow& path, bool set) {
  const fake_core_audio::Journal& journal = fake_core_audio::Recorded();
  int expectedCount = 0;
  while (expectedCount < test_support::kMostPathEvents && path.events[expectedCount] != PathEvent::None) {
    ++expectedCount;
  }
  if (!NR_CHECK_EQ(journal.keptCallCount(), static_cast<long>(expectedCount))) {
    for (long i = 0; i < journal.keptCallCount(); ++i) {
      Say("    event ", i, ": ", static_cast<int>(test_support::EventOf(journal.calls[i])));
    }
    return;
  }
  for (int i = 0; i < expectedCount; ++i) {
    NR_CHECK_EQ(static_cast<int>(test_support::EventOf(journal.calls[i])),
                static_cast<int>(path.events[i]));
    if (path.events[i] == PathEvent::VolumeCall) {
      NR_CHECK(journal.calls[i].kind ==
               (set ? CallKind::SetMasterVolumeLevelScalar : CallKind::GetMasterVolumeLevelScalar));
    }
  }
}

// Every reference the fake handed out came back, none twice, and each of the
// three interfaces the library keeps was released once where the path obtains it.
void CheckReferencesBalanced(const FakePathRow& path) {
  const fake_core_audio::Journal& journal = fake_core_audio::Recorded();
  NR_CHECK(!journal.overReleased);
  for (int counted = 0; counted < fake_core_audio::kCountedInterfaceCount; ++counted) {
    NR_CHECK_EQ(journal.references[counted], 0l);
  }
  NR_CHECK_EQ(journal.releasesOf(CountedInterface::Enumerator),
              Lists(path, PathEvent::ReleasedEnumerator) ? 1l : 0l);
  NR_CHECK_EQ(journal.releasesOf(CountedInterface::Device),
              Lists(path, PathEvent::ReleasedDevice) ? 1l : 0l);
  NR_CHECK_EQ(journal.releasesOf(CountedInterface::Volume),
              Lists(path, PathEvent::ReleasedVolume) ? 1l : 0l);
}

void AnswersCallsReleasesAndClosesItsApartmentAsEachPathSays() {
  const Library library;
  constexpr Apartment kApartments[] = {Apartment::None, Apartment::Sta};
  constexpr bool kModes[] = {false, true};
  for (const FakePathRow& path : test_support::kFakePathRows) {
    for (const bool set : kModes) {
      for (const Apartment apartment : kApartments) {
        RunOnThread(apartment, [&] {
          const FakeCoreAudio fake(path.script);
          GuardedFloat level(0.75f);
          // A path that stops before the volume call must not touch the float.
          const bool reachesVolumeCall = Lists(path, PathEvent::VolumeCall);
          if (!reachesVolumeCall) {
            level.Lock();
          }
          int answer;
          {
            const InitializeSpy spy;
            answer = library.Call(set ? 1 : 0, level.pointer());
            no_runtime::CheckComCallsOfOneCall(spy, apartment);
          }
          const bool held = NR_CHECK_EQ(answer, path.expected);
          CheckJournal(path, set);
          CheckReferencesBalanced(path);
          NR_CHECK_EQ(level.value(), reachesVolumeCall && !set ? Script{}.reportedLevel : 0.75f);
          NR_CHECK_EQ(no_runtime::CurrentApartment(), apartment);
          if (!held) {
            Say("    on the path ", path.name, set ? ", set" : ", get", ", in ", apartment);
          }
        });
      }
    }
  }
}

const Call* Find(CallKind kind) {
  const fake_core_audio::Journal& journal = fake_core_audio::Recorded();
  for (long i = 0; i < journal.keptCallCount(); ++i) {
    if (journal.calls[i].kind == kind) {
      return &journal.calls[i];
    }
  }
  return nullptr;
}

// The default render endpoint in the console role, its endpoint volume with
// no activation parameters, and a set whose event context points to GUID_NULL.
void HandsEachPlatformCallItsArguments() {
  const Library library;
  RunOnThread(Apartment::None, [&] {
    const FakeCoreAudio fake;
    float level = 0.5f;
    NR_CHECK_EQ(library.Call(1, &level), 1);
    const Call* const create = Find(CallKind::CreateInstance);
    const Call* const endpoint = Find(CallKind::GetDefaultAudioEndpoint);
    const Call* const activate = Find(CallKind::Activate);
    const Call* const setLevel = Find(CallKind::SetMasterVolumeLevelScalar);
    if (!NR_CHECK(create && endpoint && activate && setLevel)) {
      return;
    }
    NR_CHECK(create->outerIsNull);
    NR_CHECK_EQ(endpoint->dataFlow, static_cast<int>(eRender));
    NR_CHECK_EQ(endpoint->role, static_cast<int>(eConsole));
    NR_CHECK(activate->iid == __uuidof(IAudioEndpointVolume));
    NR_CHECK_EQ(activate->classContext, static_cast<DWORD>(CLSCTX_ALL));
    NR_CHECK(activate->pointer == nullptr);
    NR_CHECK(setLevel->pointer != nullptr);
    NR_CHECK(setLevel->eventContext == GUID_NULL);
  });
}

// A get hands the caller's pointer straight to the platform, and the library
// itself neither reads nor writes the float.
void GetHandsTheCallersPointerToThePlatform() {
  const Library library;
  RunOnThread(Apartment::None, [&] {
    Script script;
    script.getWritesLevel = false;
    const FakeCoreAudio fake(script);
    GuardedFloat level(0.75f);
    level.Lock();
    NR_CHECK_EQ(library.Call(0, level.pointer()), 1);
    const Call* const getLevel = Find(CallKind::GetMasterVolumeLevelScalar);
    NR_CHECK(getLevel != nullptr && getLevel->pointer == level.pointer());
    NR_CHECK_EQ(level.value(), 0.75f);
  });
}

// Set mode hands the platform the caller's float bit for bit: no range check,
// clamping, scaling or NaN handling of the library's own.
void SetHandsTheLevelOnBitForBit() {
  const Library library;
  constexpr UINT32 kLevels[] = {0x80000000u, 0x3ed70a3du, 0xbf800000u, 0x00000001u,
                                0x7f800000u, 0xffc12345u, 0x7fa00001u};
  for (const UINT32 bits : kLevels) {
    RunOnThread(Apartment::None, [&] {
      const FakeCoreAudio fake;
      float level;
      __builtin_memcpy(&level, &bits, sizeof level);
      NR_CHECK_EQ(library.Call(1, &level), 1);
      const Call* const setLevel = Find(CallKind::SetMasterVolumeLevelScalar);
      if (NR_CHECK(setLevel != nullptr)) {
        NR_CHECK_EQ(no_runtime::Hex{setLevel->levelBits}, no_runtime::Hex{bits});
      }
      UINT32 after;
      __builtin_memcpy(&after, &level, sizeof after);
      NR_CHECK_EQ(no_runtime::Hex{after}, no_runtime::Hex{bits});  // set mode writes nothing
    });
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  static const no_runtime::Case kCases[] = {
      {"AnswersCallsReleasesAndClosesItsApartmentAsEachPathSays",
       AnswersCallsReleasesAndClosesItsApartmentAsEachPathSays},
      {"HandsEachPlatformCallItsArguments", HandsEachPlatformCallItsArguments},
      {"GetHandsTheCallersPointerToThePlatform", GetHandsTheCallersPointerToThePlatform},
      {"SetHandsTheLevelOnBitForBit", SetHandsTheLevelOnBitForBit},
  };
  return no_runtime::RunCases(kCases, argc, argv);
}
