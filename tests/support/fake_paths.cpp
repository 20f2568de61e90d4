/*
 * Turns the rows of the path table into paths with readable event names, and the fake's journal
 * into the same kind of names, so that a test can compare the two lists directly. The names come
 * from NameOf on both sides, except the Get call and an unexpected call, which Describe names
 * itself. Has, EventsIn and ReleasesOf look events up by their exact text, so a name changed in
 * one place must change in all. The expectation helpers read the journal as it stands, so they
 * belong after the calls under test.
 */
#include "support/fake_paths.h"

#include "support/fake_path_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace test_support {

using fake_core_audio::Call;
using fake_core_audio::CallKind;
using fake_core_audio::CountedInterface;

namespace {

// The event as Events() names it: VolumeCall as in set mode.
std::string NameOf(PathEvent event) {
  switch (event) {
    case PathEvent::CreateInstance:
      return "CreateInstance";
    case PathEvent::Run:
      return "Run";
    case PathEvent::GetDefaultAudioEndpoint:
      return "GetDefaultAudioEndpoint";
    case PathEvent::Activate:
      return "Activate";
    case PathEvent::VolumeCall:
      return "SetMasterVolumeLevelScalar";
    case PathEvent::ReleasedIdentity:
      return "released Identity";
    case PathEvent::ReleasedRunnable:
      return "released Runnable";
    case PathEvent::ReleasedVolume:
      return "released Volume";
    case PathEvent::ReleasedDevice:
      return "released Device";
    case PathEvent::ReleasedEnumerator:
      return "released Enumerator";
    case PathEvent::None:
      break;
  }
  return "?";
}

std::string Describe(const Call& call) {
  switch (call.kind) {
    // EventOf folds Set and Get into one VolumeCall, so the Get is picked out before it is asked;
    // otherwise a get-mode journal would read as a Set.
    case CallKind::GetMasterVolumeLevelScalar:
      return "GetMasterVolumeLevelScalar";
    case CallKind::Unexpected:
      return "unexpected call";
    default:
      return NameOf(EventOf(call));
  }
}

}  // namespace

bool FakePath::Has(const char* event) const {
  return std::find(events.begin(), events.end(), event) != events.end();
}

std::vector<std::string> FakePath::EventsIn(bool set) const {
  // Works on a copy, because the paths are shared by all who call FakePaths().
  std::vector<std::string> inMode = events;
  if (!set) {
    std::replace(inMode.begin(), inMode.end(), std::string("SetMasterVolumeLevelScalar"),
                 std::string("GetMasterVolumeLevelScalar"));
  }
  return inMode;
}

const std::vector<FakePath>& FakePaths() {
  // Built once, on the first call, and kept until the program ends, so the references that
  // FakePathNamed returns stay valid.
  static const std::vector<FakePath> kPaths = [] {
    std::vector<FakePath> paths;
    for (const FakePathRow& row : kFakePathRows) {
      std::vector<std::string> events;
      for (const PathEvent event : row.events) {
        // A row with fewer than kMostPathEvents events is padded with None, the enum's zero value:
        // CreationRefused lists one event, so nine entries are skipped here.
        if (event != PathEvent::None) {
          events.push_back(NameOf(event));
        }
      }
      paths.push_back({row.name, row.script, row.expected, events});
    }
    return paths;
  }();
  return kPaths;
}

const FakePath& FakePathNamed(const std::string& name) {
  for (const FakePath& path : FakePaths()) {
    if (path.name == name) {
      return path;
    }
  }
  throw std::invalid_argument("no fake path is named " + name);
}

std::vector<std::string> Events() {
  const auto& journal = fake_core_audio::Recorded();
  std::vector<std::string> events;
  for (long i = 0; i < journal.keptCallCount(); ++i) {
    events.push_back(Describe(journal.calls[i]));
  }
  return events;
}

const Call* Find(CallKind kind) {
  const auto& journal = fake_core_audio::Recorded();
  for (long i = 0; i < journal.keptCallCount(); ++i) {
    if (journal.calls[i].kind == kind) {
      // Points into the journal, not at a copy, so read it before the journal changes.
      return &journal.calls[i];
    }
  }
  return nullptr;
}

void ExpectEveryReferenceReturned() {
  const auto& journal = fake_core_audio::Recorded();
  // A count that dropped too low and was raised again would still end at 0, so the flag is checked
  // besides the counts.
  EXPECT_FALSE(journal.overReleased);
  for (int counted = 0; counted < fake_core_audio::kCountedInterfaceCount; ++counted) {
    EXPECT_EQ(journal.references[counted], 0) << "interface " << counted;
  }
}

void PrintTo(const Releases& releases, std::ostream* out) {
  *out << "enumerator " << releases.enumerator << ", device " << releases.device << ", volume "
       << releases.volume;
}

Releases ReleasesSoFar() {
  const auto& journal = fake_core_audio::Recorded();
  return {journal.releasesOf(CountedInterface::Enumerator),
          journal.releasesOf(CountedInterface::Device),
          journal.releasesOf(CountedInterface::Volume)};
}

Releases ReleasesOf(const FakePath& path, long calls) {
  // For three calls, NoDefaultDeviceNotFound gives {3, 0, 0}, since its events release the
  // enumerator but have no device or volume, while Success gives {3, 3, 3}.
  const auto each = [&](const char* release) { return path.Has(release) ? calls : 0; };
  return {each("released Enumerator"), each("released Device"), each("released Volume")};
}

void ExpectReferencesBalanced(const FakePath& path) {
  ExpectEveryReferenceReturned();
  // Compares with the releases of one call, so the journal must cover exactly one: two calls on
  // Success would show 2 of each against 1.
  EXPECT_EQ(ReleasesSoFar(), ReleasesOf(path));
}

}  // namespace test_support
