#include "support/initialize_spy.h"

#include <cstdio>
#include <stdexcept>

namespace test_support {

std::string StatusName(HRESULT status) {
  switch (status) {
    case S_OK:
      return "S_OK";
    case S_FALSE:
      return "S_FALSE";
    case RPC_E_CHANGED_MODE:
      return "RPC_E_CHANGED_MODE";
    case CO_E_NOTINITIALIZED:
      return "CO_E_NOTINITIALIZED";
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  return hex;
}

namespace {

std::string ModelName(DWORD coInit) {
  std::string name = (coInit & COINIT_APARTMENTTHREADED) ? "STA" : "MTA";
  if (const DWORD others = coInit & ~static_cast<DWORD>(COINIT_APARTMENTTHREADED)) {
    name += "|" + std::to_string(others);
  }
  return name;
}

}  // namespace

std::vector<std::string> ComCallsOfOneCall(Apartment apartment) {
  switch (apartment) {
    case Apartment::None:
      return {"CoInitializeEx(STA) -> S_OK, count 0 -> 1", "CoUninitialize, count 1 -> 0"};
    case Apartment::Sta:
      return {"CoInitializeEx(STA) -> S_FALSE, count 1 -> 2", "CoUninitialize, count 2 -> 1"};
    case Apartment::Mta:
      return {"CoInitializeEx(STA) -> RPC_E_CHANGED_MODE, count 1 -> 1"};
  }
  return {};
}

InitializeSpy::InitializeSpy() {
  const HRESULT status = CoRegisterInitializeSpy(this, &cookie_);
  if (FAILED(status)) {
    throw std::runtime_error("CoRegisterInitializeSpy failed: " + StatusName(status));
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

HRESULT STDMETHODCALLTYPE InitializeSpy::PreInitialize(DWORD, DWORD count) {
  countBefore_ = count;
  return S_OK;
}

// What this answers is what CoInitializeEx answers: the status passes through.
HRESULT STDMETHODCALLTYPE InitializeSpy::PostInitialize(HRESULT status, DWORD coInit, DWORD count) {
  calls_.push_back("CoInitializeEx(" + ModelName(coInit) + ") -> " + StatusName(status) +
                   ", count " + std::to_string(countBefore_) + " -> " + std::to_string(count));
  return status;
}

HRESULT STDMETHODCALLTYPE InitializeSpy::PreUninitialize(DWORD count) {
  countBefore_ = count;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InitializeSpy::PostUninitialize(DWORD count) {
  calls_.push_back("CoUninitialize, count " + std::to_string(countBefore_) + " -> " +
                   std::to_string(count));
  return S_OK;
}

}  // namespace test_support
