#pragma once

// The fake paths: the ways a call can go through the fake Core Audio, from
// creating the enumerator to the volume call, each set up by a script of the
// fake, and what the fake's journal shows of them.

#include <ostream>
#include <string>
#include <vector>

#include "fakes/fake_core_audio.h"

namespace test_support {

// One fake path: how the fake answers, what the library answers, and the
// journal it leaves in set mode, calls and last releases interleaved (get mode
// has the Get call where set mode has the Set call).
struct FakePath {
  const char* name;
  fake_core_audio::Script script;
  int expected;
  std::vector<std::string> events;

  bool Has(const char* event) const;
  bool ReachesVolumeCall() const { return Has("SetMasterVolumeLevelScalar"); }
  std::vector<std::string> EventsIn(bool set) const;
};

inline void PrintTo(const FakePath& path, std::ostream* out) { *out << path.name; }

// Every fake path: success (also through OleRun) and each fault the fake can play.
const std::vector<FakePath>& FakePaths();

// The fake path of that name; throws std::invalid_argument when there is none.
const FakePath& FakePathNamed(const std::string& name);

// The journal as one readable line per event.
std::vector<std::string> Events();

// The first journaled call of that kind, or null.
const fake_core_audio::Call* Find(fake_core_audio::CallKind kind);

// Every reference the fake handed out came back, none twice.
void ExpectEveryReferenceReturned();

// The fake's last releases of the three interfaces a call is given.
struct Releases {
  long enumerator = 0;
  long device = 0;
  long volume = 0;

  bool operator==(const Releases& other) const {
    return enumerator == other.enumerator && device == other.device && volume == other.volume;
  }
  Releases operator-(const Releases& earlier) const {
    return {enumerator - earlier.enumerator, device - earlier.device, volume - earlier.volume};
  }
};
void PrintTo(const Releases& releases, std::ostream* out);

// What the fake's journal shows so far.
Releases ReleasesSoFar();

// What `calls` calls on the path release: once a call each interface the path obtains.
Releases ReleasesOf(const FakePath& path, long calls = 1);

// Every reference the fake handed out came back, none twice; the three
// interfaces the library keeps were each released once if the path obtains it.
void ExpectReferencesBalanced(const FakePath& path);

}  // namespace test_support
