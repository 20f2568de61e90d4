#pragma once

// The COM apartment of the calling thread, asked and entered, another thread
// that holds the MTA, and the apartments a caller may call from, with what a
// call must do in each. Shared by the GoogleTest tests and the tests with no
// runtime, so it needs none.

#include <windows.h>

#include <objbase.h>

namespace test_support {

enum class Apartment { None, Sta, Mta };

// What CoGetApartmentType answers on the calling thread.
HRESULT ApartmentStatus();

// The apartment of the calling thread, as CoGetApartmentType reports it: None
// for a thread with none of its own (CO_E_NOTINITIALIZED, or only implicitly
// in the process's MTA). Any other failure goes to SystemCallFailed.
Apartment CurrentApartment();

// Enters the given apartment on the calling thread (nothing for None) and
// leaves it again when it goes out of scope, if entering succeeded.
class ApartmentScope {
 public:
  explicit ApartmentScope(Apartment apartment);
  ~ApartmentScope();
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;

  HRESULT status() const { return status_; }  // of CoInitializeEx; S_OK for None

 private:
  bool entered_ = false;
  HRESULT status_ = S_OK;
};

// When asked to, another thread that holds the process's MTA for as long as
// the holder lives, so that a thread with no apartment of its own is
// implicitly in the MTA. A failure to start it goes to SystemCallFailed.
class MtaHolder {
 public:
  explicit MtaHolder(bool hold = true);
  ~MtaHolder();
  MtaHolder(const MtaHolder&) = delete;
  MtaHolder& operator=(const MtaHolder&) = delete;

 private:
  static DWORD WINAPI Hold(void* holder);
  void End();

  HANDLE entered_ = nullptr;
  HANDLE leave_ = nullptr;
  HANDLE thread_ = nullptr;
  HRESULT status_ = S_OK;  // of the holder thread's CoInitializeEx
};

// What the calling thread holds when it calls the library.
enum class CallerSetup { NoApartment, ImplicitMta, Sta, Mta };

// What one call from each setup must do to the apartment.
struct ApartmentCase {
  const char* name;
  CallerSetup setup;
  bool reachesThePlatform;       // else the call answers 0 and creates nothing
  Apartment comCallsAs;          // its CoInitialize and CoUninitialize are those of a call in this apartment
  Apartment apartmentAfterCall;  // as CurrentApartment reports it
  HRESULT statusAfterBalancing;  // of CoGetApartmentType once the caller left its own apartment
};

inline constexpr ApartmentCase kApartmentCases[] = {
    {"NoApartment", CallerSetup::NoApartment, true, Apartment::None, Apartment::None,
     CO_E_NOTINITIALIZED},
    // Another thread's MTA does not stop this thread from opening an STA of its own.
    {"ImplicitMta", CallerSetup::ImplicitMta, true, Apartment::None, Apartment::None, S_OK},
    // The call balances the S_FALSE of its CoInitialize: the caller's STA stays.
    {"Sta", CallerSetup::Sta, true, Apartment::Sta, Apartment::Sta, CO_E_NOTINITIALIZED},
    // A failed CoInitialize is not balanced: the caller's MTA stays, and nothing is created.
    {"Mta", CallerSetup::Mta, false, Apartment::Mta, Apartment::Mta, CO_E_NOTINITIALIZED},
};

}  // namespace test_support
