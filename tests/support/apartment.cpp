/*
 * Asks COM which apartment the calling thread is in, enters one for the length of a scope, and can
 * keep the process's MTA alive from a second thread. That thread and its creator meet through two
 * events: one says that CoInitializeEx has returned, the other lets the thread leave.
 */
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
  // CO_E_NOTINITIALIZED is itself a failure code, so it has to be picked out before the FAILED
  // test.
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
  // S_FALSE, for a thread already in this apartment, counts as success and needs its own
  // CoUninitialize; RPC_E_CHANGED_MODE does not.
  entered_ = SUCCEEDED(status_);
}

ApartmentScope::~ApartmentScope() {
  if (entered_) {
    CoUninitialize();
  }
}

MtaHolder::MtaHolder(bool hold) {
  if (!hold) {
    return;
  }
  entered_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  leave_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (entered_ != nullptr && leave_ != nullptr) {
    thread_ = CreateThread(nullptr, 0, Hold, this, 0, nullptr);
  }
  if (thread_ == nullptr) {
    // Taken before End(), whose own system calls may replace the last error.
    const HRESULT failure = HRESULT_FROM_WIN32(GetLastError());
    End();
    SystemCallFailed("starting the MTA holder's thread", failure);
    return;
  }
  WaitForSingleObject(entered_, INFINITE);
  if (FAILED(status_)) {
    const HRESULT failure = status_;
    End();
    SystemCallFailed("CoInitializeEx(COINIT_MULTITHREADED) on the MTA holder's thread", failure);
  }
}

MtaHolder::~MtaHolder() {
  End();
}

DWORD WINAPI MtaHolder::Hold(void* parameter) {
  auto* const holder = static_cast<MtaHolder*>(parameter);
  const HRESULT status = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  holder->status_ = status;
  // status_ is written before the event is set, so the constructor reads it only after its wait.
  SetEvent(holder->entered_);
  if (SUCCEEDED(status)) {
    WaitForSingleObject(holder->leave_, INFINITE);
    CoUninitialize();
  }
  return 0;
}

// Waits for the thread before closing the events it uses. Cleared handles make a second call, from
// the destructor, do nothing.
void MtaHolder::End() {
  if (thread_ != nullptr) {
    SetEvent(leave_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (leave_ != nullptr) {
    CloseHandle(leave_);
    leave_ = nullptr;
  }
  if (entered_ != nullptr) {
    CloseHandle(entered_);
    entered_ = nullptr;
  }
}

}  // namespace test_support
