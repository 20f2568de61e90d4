#pragma once

// A scripted stand-in for Core Audio's device enumerator, device and endpoint
// volume, served as an in-process COM server (fake_core_audio.dll) so that the
// library reaches it through the real COM runtime. Every reference handed out
// is counted per interface, and every call is journaled with its arguments.

#include <windows.h>

#ifdef FAKE_CORE_AUDIO_BUILD
#define FAKE_CORE_AUDIO_API __declspec(dllexport)
#else
#define FAKE_CORE_AUDIO_API __declspec(dllimport)
#endif

namespace fake_core_audio {

// What the fake platform answers at each step; the defaults make every step succeed.
struct Script {
  HRESULT createStatus = S_OK;         // the class factory's CreateInstance
  bool runnable = false;               // offers IRunnableObject, so that OleRun calls Run
  HRESULT runStatus = S_OK;            // IRunnableObject::Run
  bool offersEnumerator = true;        // QueryInterface(IMMDeviceEnumerator) succeeds
  HRESULT endpointStatus = S_OK;       // GetDefaultAudioEndpoint
  bool endpointGivesDevice = true;
  HRESULT activateStatus = S_OK;       // IMMDevice::Activate
  bool activateGivesVolume = true;
  HRESULT volumeCallStatus = S_OK;     // Set/GetMasterVolumeLevelScalar
  bool getWritesLevel = true;          // GetMasterVolumeLevelScalar writes reportedLevel
  float reportedLevel = 0.25f;
};

// The interfaces the fake hands out, each with its own reference count.
enum class CountedInterface { Identity, Enumerator, Runnable, Device, Volume };
constexpr int kCountedInterfaceCount = 5;

enum class CallKind {
  CreateInstance,
  Run,
  GetDefaultAudioEndpoint,
  Activate,
  SetMasterVolumeLevelScalar,
  GetMasterVolumeLevelScalar,
  LastRelease,  // an interface's reference count fell to zero
  Unexpected,   // any other operation of the fake's interfaces
};

struct Call {
  CallKind kind;
  CountedInterface releasedInterface;  // LastRelease
  bool outerIsNull;       // CreateInstance
  int dataFlow;           // GetDefaultAudioEndpoint
  int role;
  IID iid;                // Activate
  DWORD classContext;
  const void* pointer;    // Activate: activation parameters; Set: event context; Get: level
  GUID eventContext;      // Set: the identifier the event context points to
  UINT32 levelBits;       // Set: the level, bit for bit
};

constexpr int kJournalCapacity = 64;

struct Journal {
  Call calls[kJournalCapacity];
  long callCount;            // may exceed kJournalCapacity; later calls are counted, not kept
  long references[kCountedInterfaceCount];  // outstanding references per interface
  long releases[kCountedInterfaceCount];    // Release calls per interface
  bool overReleased;         // some interface was released below zero

  // The number of calls in calls[], the first ones made.
  long keptCallCount() const { return callCount < kJournalCapacity ? callCount : kJournalCapacity; }
  long releasesOf(CountedInterface counted) const { return releases[static_cast<int>(counted)]; }
};

// Sets the script and empties the journal. Not to be called while a call is running.
FAKE_CORE_AUDIO_API void Install(const Script& script);
// Sets the script and keeps the journal. Not to be called while a call is running.
FAKE_CORE_AUDIO_API void Rescript(const Script& script);
FAKE_CORE_AUDIO_API const Journal& Recorded();

}  // namespace fake_core_audio
