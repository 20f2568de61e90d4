#include "support/fake_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace test_support {

using fake_core_audio::Call;
using fake_core_audio::CallKind;
using fake_core_audio::CountedInterface;
using fake_core_audio::Script;

namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // E_NOTFOUND

std::string Describe(const Call& call) {
  static const char* const kInterfaceNames[] = {"Identity", "Enumerator", "Runnable", "Device",
                                                "Volume"};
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
      return std::string("released ") + kInterfaceNames[static_cast<int>(call.releasedInterface)];
    case CallKind::Unexpected:
      return "unexpected call";
  }
  return "?";
}

// The fake's script with one change from the defaults, which make every step succeed.
Script ScriptWhere(void (*change)(Script&)) {
  Script script;
  change(script);
  return script;
}

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace

bool FakePath::Has(const char* event) const {
  return std::find(events.begin(), events.end(), event) != events.end();
}

std::vector<std::string> FakePath::EventsIn(bool set) const {
  std::vector<std::string> inMode = events;
  if (!set) {
    std::replace(inMode.begin(), inMode.end(), std::string("SetMasterVolumeLevelScalar"),
                 std::string("GetMasterVolumeLevelScalar"));
  }
  return inMode;
}

const std::vector<FakePath>& FakePaths() {
  static const std::vector<std::string> kCreated = {"CreateInstance", "released Identity"};
  static const std::vector<std::string> kCreatedRunnable = {
      "CreateInstance", "Run", "released Runnable", "released Identity"};
  static const std::vector<std::string> kWholePath = {
      "GetDefaultAudioEndpoint", "Activate",        "SetMasterVolumeLevelScalar",
      "released Volume",         "released Device", "released Enumerator"};
  static const std::vector<std::string> kNoDevice = {"GetDefaultAudioEndpoint",
                                                     "released Enumerator"};
  static const std::vector<std::string> kNoVolume = {"GetDefaultAudioEndpoint", "Activate",
                                                     "released Device", "released Enumerator"};

  static const std::vector<FakePath> kPaths = {
      {"Success", Script{}, 1, Join(kCreated, kWholePath)},
      {"SuccessThroughOleRun", ScriptWhere([](Script& s) { s.runnable = true; }), 1,
       Join(kCreatedRunnable, kWholePath)},
      {"CreationRefused", ScriptWhere([](Script& s) { s.createStatus = E_OUTOFMEMORY; }), 0,
       {"CreateInstance"}},
      {"ClassNotRegistered", ScriptWhere([](Script& s) { s.createStatus = REGDB_E_CLASSNOTREG; }),
       0, {"CreateInstance"}},
      {"OleRunRefused", ScriptWhere([](Script& s) {
         s.runnable = true;
         s.runStatus = E_FAIL;
       }),
       0, kCreatedRunnable},
      {"EnumeratorInterfaceRefused", ScriptWhere([](Script& s) { s.offersEnumerator = false; }),
       0, kCreated},
      {"NoDefaultDeviceNotFound", ScriptWhere([](Script& s) {
         s.endpointStatus = kNotFound;
         s.endpointGivesDevice = false;
       }),
       0, Join(kCreated, kNoDevice)},
      {"NullDeviceWithSuccess", ScriptWhere([](Script& s) { s.endpointGivesDevice = false; }), 0,
       Join(kCreated, kNoDevice)},
      {"DeviceWithFailureStatus", ScriptWhere([](Script& s) { s.endpointStatus = E_FAIL; }), 1,
       Join(kCreated, kWholePath)},
      {"ActivationRefused", ScriptWhere([](Script& s) {
         s.activateStatus = E_NOINTERFACE;
         s.activateGivesVolume = false;
       }),
       0, Join(kCreated, kNoVolume)},
      {"NullVolumeWithSuccess", ScriptWhere([](Script& s) { s.activateGivesVolume = false; }), 0,
       Join(kCreated, kNoVolume)},
      {"VolumeWithFailureStatus", ScriptWhere([](Script& s) { s.activateStatus = E_FAIL; }), 1,
       Join(kCreated, kWholePath)},
      {"VolumeCallRefused", ScriptWhere([](Script& s) { s.volumeCallStatus = E_INVALIDARG; }), 0,
       Join(kCreated, kWholePath)},
      {"VolumeCallFails", ScriptWhere([](Script& s) { s.volumeCallStatus = E_FAIL; }), 0,
       Join(kCreated, kWholePath)},
      {"VolumeCallAnswersFalse", ScriptWhere([](Script& s) { s.volumeCallStatus = S_FALSE; }), 1,
       Join(kCreated, kWholePath)},
  };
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
      return &journal.calls[i];
    }
  }
  return nullptr;
}

void ExpectEveryReferenceReturned() {
  const auto& journal = fake_core_audio::Recorded();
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
  const auto each = [&](const char* release) { return path.Has(release) ? calls : 0; };
  return {each("released Enumerator"), each("released Device"), each("released Volume")};
}

void ExpectReferencesBalanced(const FakePath& path) {
  ExpectEveryReferenceReturned();
  EXPECT_EQ(ReleasesSoFar(), ReleasesOf(path));
}

}  // namespace test_support
