/*
 * Registers itself with COM on the constructing thread and records one Call for each finished
 * initialize or uninitialize. COM calls a Pre method before the work and a Post method after it:
 * the first leaves the apartment count in countBefore_, and the second pairs that with the new
 * count and passes both to Record.
 */
#include "support/initialize_spy.h"

#include "support/system_call_failed.h"

namespace test_support {

// A CoUninitialize has no mode or status to compare.
bool InitializeSpy::Call::operator==(const Call& other) const {
  return initialize == other.initialize && (!initialize || (coInit == other.coInit &&
                                                             status == other.status)) &&
         countBefore == other.countBefore && countAfter == other.countAfter;
}

InitializeSpy::InitializeSpy() {
  const HRESULT status = CoRegisterInitializeSpy(this, &cookie_);
  if (FAILED(status)) {
    SystemCallFailed("CoRegisterInitializeSpy", status);
  }
}

InitializeSpy::~InitializeSpy() {
  CoRevokeInitializeSpy(cookie_);
}

HRESULT STDMETHODCALLTYPE InitializeSpy::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  // The out pointer is already null here, so a refused caller is left with null and no reference
  // is counted.
  if (iid != __uuidof(IUnknown) && iid != __uuidof(IInitializeSpy)) {
    return E_NOINTERFACE;
  }
  AddRef();
  *out = static_cast<IInitializeSpy*>(this);
  return S_OK;
}

// The spy lives in its owner's scope; the count only keeps COM's side honest.
ULONG STDMETHODCALLTYPE InitializeSpy::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE InitializeSpy::Release() {
  return static_cast<ULONG>(InterlockedDecrement(&references_));
}

void InitializeSpy::Record(const Call& call) {
  // Calls beyond the array are counted but not stored: after ten calls count_ is 10 and calls_
  // holds the first eight.
  if (count_ < kCapacity) {
    calls_[count_] = call;
  }
  ++count_;
}

HRESULT STDMETHODCALLTYPE InitializeSpy::PreInitialize(DWORD, DWORD count) {
  countBefore_ = count;
  return S_OK;
}

// What this answers is what CoInitializeEx answers: the status passes through.
HRESULT STDMETHODCALLTYPE InitializeSpy::PostInitialize(HRESULT status, DWORD coInit, DWORD count) {
  Record({true, coInit, status, countBefore_, count});
  return status;
}

HRESULT STDMETHODCALLTYPE InitializeSpy::PreUninitialize(DWORD count) {
  countBefore_ = count;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InitializeSpy::PostUninitialize(DWORD count) {
  // The 0 and S_OK only fill the fields; operator== ignores them when initialize is false.
  Record({false, 0, S_OK, countBefore_, count});
  return S_OK;
}

}  // namespace test_support
