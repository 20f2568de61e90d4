#pragma once

// The roads a call can take through the fake Core Audio, from creating the
// enumerator to the volume call, and what the fake's journal shows of them.

#include <ostream>
#include <string>
#include <vector>

#include "fakes/fake_core_audio.h"

namespace test_support {

// One road: how the fake answers, what the library answers, and the journal
// it leaves in set mode, calls and last releases interleaved (get mode has
// the Get call where set mode has the Set call).
struct Road {
  const char* name;
  void (*adjust)(fake_core_audio::Script&);
  int expected;
  std::vector<std::string> events;

  fake_core_audio::Script script() const;
  bool Has(const char* event) const;
  bool ReachesVolumeCall() const { return Has("SetMasterVolumeLevelScalar"); }
  std::vector<std::string> EventsIn(bool set) const;
};

inline void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

// Every road: success (also through OleRun) and each fault the fake can play.
const std::vector<Road>& VolumeRoads();

// The journal as one readable line per event.
std::vector<std::string> Events();

// The first journaled call of that kind, or null.
const fake_core_audio::Call* Find(fake_core_audio::CallKind kind);

// Every reference the fake handed out came back, none twice.
void ExpectEveryReferenceReturned();

// Every reference the fake handed out came back, none twice; the three
// interfaces the library keeps were each released once if the road obtains it.
void ExpectReferencesBalanced(const Road& road);

}  // namespace test_support
