#pragma once

// The fake paths as plain data: the ways a call can go through the fake Core
// Audio, from creating the enumerator to the volume call, each set up by a
// script of the fake, with what the library answers and the journal it
// leaves. Read by support/fake_paths.cpp and by the tests that have no C++
// runtime (no_runtime/), so that both walk the same paths.

#include "fakes/fake_core_audio.h"

namespace test_support {

// What the fake's journal shows, in order: a call of the fake, or the last
// release of one of its interfaces. VolumeCall is the Set in set mode, the
// Get in get mode. None ends a path's list.
enum class PathEvent {
  None,
  CreateInstance,
  Run,
  GetDefaultAudioEndpoint,
  Activate,
  VolumeCall,
  ReleasedIdentity,
  ReleasedRunnable,
  ReleasedVolume,
  ReleasedDevice,
  ReleasedEnumerator,
};

inline constexpr int kMostPathEvents = 10;

struct FakePathRow {
  const char* name;
  fake_core_audio::Script script;
  int expected;  // what the library answers
  PathEvent events[kMostPathEvents];
};

namespace fake_path_events {
using E = PathEvent;
// Created, queried, and the creation's own reference released.
#define FAKE_PATH_CREATED E::CreateInstance, E::ReleasedIdentity
#define FAKE_PATH_CREATED_RUNNABLE E::CreateInstance, E::Run, E::ReleasedRunnable, E::ReleasedIdentity
#define FAKE_PATH_WHOLE                                                                  \
  E::GetDefaultAudioEndpoint, E::Activate, E::VolumeCall, E::ReleasedVolume, E::ReleasedDevice, \
      E::ReleasedEnumerator
#define FAKE_PATH_NO_DEVICE E::GetDefaultAudioEndpoint, E::ReleasedEnumerator
#define FAKE_PATH_NO_VOLUME \
  E::GetDefaultAudioEndpoint, E::Activate, E::ReleasedDevice, E::ReleasedEnumerator

using fake_core_audio::Script;
inline constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // E_NOTFOUND

// Every fake path: success (also through OleRun) and each fault the fake can
// play, each a script with one change from the defaults, which make every
// step succeed.
inline constexpr FakePathRow kFakePathRows[] = {
    {"Success", Script{}, 1, {FAKE_PATH_CREATED, FAKE_PATH_WHOLE}},
    {"SuccessThroughOleRun", [] { Script s; s.runnable = true; return s; }(), 1,
     {FAKE_PATH_CREATED_RUNNABLE, FAKE_PATH_WHOLE}},
    {"CreationRefused", [] { Script s; s.createStatus = E_OUTOFMEMORY; return s; }(), 0,
     {E::CreateInstance}},
    {"ClassNotRegistered", [] { Script s; s.createStatus = REGDB_E_CLASSNOTREG; return s; }(), 0,
     {E::CreateInstance}},
    {"OleRunRefused", [] { Script s; s.runnable = true; s.runStatus = E_FAIL; return s; }(), 0,
     {FAKE_PATH_CREATED_RUNNABLE}},
    {"EnumeratorInterfaceRefused", [] { Script s; s.offersEnumerator = false; return s; }(), 0,
     {FAKE_PATH_CREATED}},
    {"NoDefaultDeviceNotFound",
     [] { Script s; s.endpointStatus = kNotFound; s.endpointGivesDevice = false; return s; }(), 0,
     {FAKE_PATH_CREATED, FAKE_PATH_NO_DEVICE}},
    {"NullDeviceWithSuccess", [] { Script s; s.endpointGivesDevice = false; return s; }(), 0,
     {FAKE_PATH_CREATED, FAKE_PATH_NO_DEVICE}},
    {"DeviceWithFailureStatus", [] { Script s; s.endpointStatus = E_FAIL; return s; }(), 1,
     {FAKE_PATH_CREATED, FAKE_PATH_WHOLE}},
    {"ActivationRefused",
     [] { Script s; s.activateStatus = E_NOINTERFACE; s.activateGivesVolume = false; return s; }(),
     0, {FAKE_PATH_CREATED, FAKE_PATH_NO_VOLUME}},
    {"NullVolumeWithSuccess", [] { Script s; s.activateGivesVolume = false; return s; }(), 0,
     {FAKE_PATH_CREATED, FAKE_PATH_NO_VOLUME}},
    {"VolumeWithFailureStatus", [] { Script s; s.activateStatus = E_FAIL; return s; }(), 1,
     {FAKE_PATH_CREATED, FAKE_PATH_WHOLE}},
    {"VolumeCallRefused", [] { Script s; s.volumeCallStatus = E_INVALIDARG; return s; }(), 0,
     {FAKE_PATH_CREATED, FAKE_PATH_WHOLE}},
    {"VolumeCallFails", [] { Script s; s.volumeCallStatus = E_FAIL; return s; }(), 0,
     {FAKE_PATH_CREATED, FAKE_PATH_WHOLE}},
    {"VolumeCallAnswersFalse", [] { Script s; s.volumeCallStatus = S_FALSE; return s; }(), 1,
     {FAKE_PATH_CREATED, FAKE_PATH_WHOLE}},
};

#undef FAKE_PATH_CREATED
#undef FAKE_PATH_CREATED_RUNNABLE
#undef FAKE_PATH_WHOLE
#undef FAKE_PATH_NO_DEVICE
#undef FAKE_PATH_NO_VOLUME
}  // namespace fake_path_events

using fake_path_events::kFakePathRows;

// The event the journal's call is, as the rows list them.
inline PathEvent EventOf(const fake_core_audio::Call& call) {
  using fake_core_audio::CallKind;
  using fake_core_audio::CountedInterface;
  switch (call.kind) {
    case CallKind::CreateInstance:
      return PathEvent::CreateInstance;
    case CallKind::Run:
      return PathEvent::Run;
    case CallKind::GetDefaultAudioEndpoint:
      return PathEvent::GetDefaultAudioEndpoint;
    case CallKind::Activate:
      return PathEvent::Activate;
    case CallKind::SetMasterVolumeLevelScalar:
    case CallKind::GetMasterVolumeLevelScalar:
      return PathEvent::VolumeCall;
    case CallKind::LastRelease:
      switch (call.releasedInterface) {
        case CountedInterface::Identity:
          return PathEvent::ReleasedIdentity;
        case CountedInterface::Runnable:
          return PathEvent::ReleasedRunnable;
        case CountedInterface::Volume:
          return PathEvent::ReleasedVolume;
        case CountedInterface::Device:
          return PathEvent::ReleasedDevice;
        case CountedInterface::Enumerator:
          return PathEvent::ReleasedEnumerator;
      }
      break;
    case CallKind::Unexpected:
      break;
  }
  return PathEvent::None;
}

}  // namespace test_support
