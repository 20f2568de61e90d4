/*
 * Tabulates the ways a volume call can run against the fake audio objects, and reads the fake's
 * journal back for comparison. Road::script gives the answers to install, the library call then
 * fills the journal, and Events renders it in the words that EventsIn predicts. Those words are
 * plain strings shared by Describe, the table and the Has lookups, so renaming an event means
 * changing all of them.
 */
#include "support/volume_roads.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_support {

using fake_core_audio::Call;
using fake_core_audio::CallKind;
using fake_core_audio::Face;
using fake_core_audio::Script;

namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // E_NOTFOUND

std::string Describe(const Call& call) {
  // Indexed by the numeric value of Face, so the names must stay in the order of that enum.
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

long Kept(const fake_core_audio::Journal& journal) {
  // callCount may exceed the entries stored; the smaller number keeps the loops inside the calls
  // array.
  return std::min<long>(journal.callCount, fake_core_audio::kJournalCapacity);
}

// Takes head by value, so the shared lists of VolumeRoads are copied and not extended.
std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

Script Road::script() const {
  Script script;
  // A null adjust leaves the fake's default script, which is the Success road.
  if (adjust != nullptr) {
    adjust(script);
  }
  return script;
}

bool Road::Has(const char* event) const {
  return std::find(events.begin(), events.end(), event) != events.end();
}

std::vector<std::string> Road::EventsIn(bool set) const {
  // Works on a copy, since events is kept in set mode; for get mode only the volume call changes
  // its name, and the order stays.
  std::vector<std::string> inMode = events;
  if (!set) {
    std::replace(inMode.begin(), inMode.end(), std::string("SetMasterVolumeLevelScalar"),
                 std::string("GetMasterVolumeLevelScalar"));
  }
  return inMode;
}

const std::vector<Road>& VolumeRoads() {
  static const std::vector<std::string> kCreated = {"CreateInstance", "released Identity"};
  static const std::vector<std::string> kCreatedRunnable = {
      "CreateInstance", "Run", "released Runnable", "released Identity"};
  // The interfaces go back in the reverse order of their acquisition: volume, device, enumerator.
  static const std::vector<std::string> kWholeRoad = {
      "GetDefaultAudioEndpoint", "Activate",        "SetMasterVolumeLevelScalar",
      "released Volume",         "released Device", "released Enumerator"};
  static const std::vector<std::string> kNoDevice = {"GetDefaultAudioEndpoint",
                                                     "released Enumerator"};
  static const std::vector<std::string> kNoVolume = {"GetDefaultAudioEndpoint", "Activate",
                                                     "released Device", "released Enumerator"};

  // For the device and the volume the pointer decides, not the status: a pointer with E_FAIL still
  // goes the whole road and expects 1, while a null one with success ends it with 0. For the
  // volume call itself the status decides: E_INVALIDARG expects 0, but S_FALSE is a success code
  // and expects 1.
  static const std::vector<Road> kRoads = {
      {"Success", nullptr, 1, Join(kCreated, kWholeRoad)},
      {"SuccessThroughOleRun", [](Script& s) { s.runnable = true; }, 1,
       Join(kCreatedRunnable, kWholeRoad)},
      {"CreationRefused", [](Script& s) { s.createStatus = E_OUTOFMEMORY; }, 0, {"CreateInstance"}},
      {"OleRunRefused",
       [](Script& s) {
         s.runnable = true;
         // The refused Run ends the road, yet both references taken so far must still be released.
         s.runStatus = E_FAIL;
       },
       0, kCreatedRunnable},
      {"EnumeratorInterfaceRefused", [](Script& s) { s.offersEnumerator = false; }, 0, kCreated},
      {"NoDefaultDeviceNotFound",
       [](Script& s) {
         s.endpointStatus = kNotFound;
         // The failure status alone would not end this road, as DeviceWithFailureStatus shows; the
         // device has to be withheld too.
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
  return kRoads;
}

std::vector<std::string> Events() {
  const auto& journal = fake_core_audio::Recorded();
  std::vector<std::string> events;
  for (long i = 0; i < Kept(journal); ++i) {
    events.push_back(Describe(journal.calls[i]));
  }
  return events;
}

// The result points into the journal itself, so read it before the fake records anything new.
const Call* Find(CallKind kind) {
  const auto& journal = fake_core_audio::Recorded();
  for (long i = 0; i < Kept(journal); ++i) {
    if (journal.calls[i].kind == kind) {
      return &journal.calls[i];
    }
  }
  return nullptr;
}

void ExpectEveryReferenceReturned() {
  const auto& journal = fake_core_audio::Recorded();
  // A final count of 0 does not show how it was reached, so this flag is checked besides the
  // counts.
  EXPECT_FALSE(journal.overReleased);
  for (int face = 0; face < fake_core_audio::kFaceCount; ++face) {
    EXPECT_EQ(journal.references[face], 0) << "face " << face;
  }
}

// The road's own events give the expected numbers: ActivationRefused lists the enumerator and the
// device but no volume, so 1, 1 and 0; CreationRefused lists none, so all three are 0. Identity
// and Runnable are covered by the reference counts alone.
void ExpectReferencesBalanced(const Road& road) {
  ExpectEveryReferenceReturned();
  const auto& journal = fake_core_audio::Recorded();
  const auto releases = [&](Face face) { return journal.releases[static_cast<int>(face)]; };
  EXPECT_EQ(releases(Face::Enumerator), road.Has("released Enumerator") ? 1 : 0);
  EXPECT_EQ(releases(Face::Device), road.Has("released Device") ? 1 : 0);
  EXPECT_EQ(releases(Face::Volume), road.Has("released Volume") ? 1 : 0);
}

}  // namespace test_support
