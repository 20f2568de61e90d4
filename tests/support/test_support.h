#pragma once

// What the tests share: the built DLL loaded by path, the fake Core Audio
// switched on for one thread, threads in a chosen apartment, and floats that
// show any access.

#include <windows.h>

#include <functional>
#include <ostream>
#include <string>

#include "fakes/fake_core_audio.h"

namespace test_support {

using VistaSoundVolumeFn = int(WINAPI*)(int bSet, float* pfLevel);

// The folder of the running test program, with a trailing backslash. The DLL,
// mastervolume.exe and the fake sit there too.
std::wstring ProgramFolder();

// quorbelmitrane.dll from ProgramFolder(), loaded for the holder's lifetime.
class Library {
 public:
  Library();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE module() const { return module_; }
  VistaSoundVolumeFn function() const { return function_; }
  int Call(int bSet, float* pfLevel) const { return function_(bSet, pfLevel); }

 private:
  HMODULE module_;
  VistaSoundVolumeFn function_;
};

// Makes the device enumerator class resolve to fake_core_audio.dll on the
// calling thread, through an activation context, for the holder's lifetime.
class FakeCoreAudio {
 public:
  explicit FakeCoreAudio(const fake_core_audio::Script& script = {});
  ~FakeCoreAudio();
  FakeCoreAudio(const FakeCoreAudio&) = delete;
  FakeCoreAudio& operator=(const FakeCoreAudio&) = delete;

  // Activates the same context on another thread, for as long as the result lives.
  class ThreadScope {
   public:
    explicit ThreadScope(HANDLE context);
    ~ThreadScope();
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

   private:
    ULONG_PTR cookie_ = 0;
  };
  HANDLE context() const { return context_; }

 private:
  HANDLE context_;
  ULONG_PTR cookie_ = 0;
};

enum class Apartment { None, Sta, Mta };
const char* ToString(Apartment apartment);
inline void PrintTo(Apartment apartment, std::ostream* out) { *out << ToString(apartment); }

// The apartment of the calling thread, as CoGetApartmentType reports it.
Apartment CurrentApartment();

// Runs body on a new thread that first enters the given apartment (and leaves
// it afterwards), and waits for it.
void RunOnThread(Apartment apartment, const std::function<void()>& body);

// A float alone on a page that can be made inaccessible, so that any read or
// write of it by the code under test faults.
class GuardedFloat {
 public:
  explicit GuardedFloat(float value);
  ~GuardedFloat();
  GuardedFloat(const GuardedFloat&) = delete;
  GuardedFloat& operator=(const GuardedFloat&) = delete;

  float* pointer() const { return value_; }
  void Lock();    // no access at all
  void Unlock();  // read and write again
  float value();  // unlocks and reads

 private:
  float* value_;
};

}  // namespace test_support
