#pragma once

// The COM apartment of the calling thread, asked and entered. Shared by the
// GoogleTest tests and the tests with no runtime, so it needs none.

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

}  // namespace test_support
