// quorbelmitrane.dll against Wine's own Core Audio with no audio server
// reachable (ctest points PULSE_SERVER nowhere): there is no default playback
// device, so every call answers 0 without touching the caller's level.

#include <windows.h>

#include "support/report.h"
#include "support/support.h"

namespace {

using no_runtime::Apartment;
using no_runtime::GuardedFloat;
using no_runtime::Library;
using no_runtime::RunOnThread;

void AnswersZeroAndLeavesTheLevelUntouched() {
  // The premise, asked of the platform directly: an enumerator, no device.
  const no_runtime::PlatformVolume platform = no_runtime::AskThePlatform();
  NR_CHECK_EQ(platform.creation, S_OK);
  if (!NR_CHECK_EQ(platform.endpoint, HRESULT_FROM_WIN32(ERROR_NOT_FOUND))) {
    no_runtime::Say("    this program should see no audio server (PULSE_SERVER=unix:/nonexistent)");
    return;
  }
  const Library library;
  constexpr Apartment kApartments[] = {Apartment::None, Apartment::Sta};
  constexpr int kModes[] = {0, 1};
  for (const Apartment apartment : kApartments) {
    for (const int bSet : kModes) {
      RunOnThread(apartment, [&] {
        // Locked: with no device the call must stop before touching the float.
        GuardedFloat level(0.75f);
        level.Lock();
        NR_CHECK_EQ(library.Call(bSet, level.pointer()), 0);
        NR_CHECK_EQ(level.value(), 0.75f);
        NR_CHECK_EQ(no_runtime::CurrentApartment(), apartment);
      });
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  static const no_runtime::Case kCases[] = {
      {"AnswersZeroAndLeavesTheLevelUntouched", AnswersZeroAndLeavesTheLevelUntouched},
  };
  return no_runtime::RunCases(kCases, argc, argv);
}
