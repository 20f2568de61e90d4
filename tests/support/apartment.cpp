#include "support/apartment.h"

#include "support/system_call_failed.h"

namespace test_support {

HRESULT ApartmentStatus() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  return CoGetApartmentType(&type, &qualifier);
}

Apartment CurrentApartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  const HRESULT status = CoGetApartmentType(&type, &qualifier);
  if (status == CO_E_NOTINITIALIZED) {
    return Apartment::None;
  }
  if (FAILED(status)) {
    SystemCallFailed("CoGetApartmentType", status);
    return Apartment::None;
  }
  // A thread that never entered the MTA, while another did, is implicitly in it.
  if (type == APTTYPE_MTA && qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) {
    return Apartment::None;
  }
  return type == APTTYPE_MTA ? Apartment::Mta : Apartment::Sta;
}

ApartmentScope::ApartmentScope(Apartment apartment) {
  if (apartment == Apartment::None) {
    return;
  }
  status_ = CoInitializeEx(nullptr, apartment == Apartment::Sta ? COINIT_APARTMENTTHREADED
                                                                : COINIT_MULTITHREADED);
  entered_ = SUCCEEDED(status_);
}

ApartmentScope::~ApartmentScope() {
  if (entered_) {
    CoUninitialize();
  }
}

}  // namespace test_support
