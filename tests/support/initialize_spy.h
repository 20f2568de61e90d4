#pragma once

// Watches every CoInitialize(Ex) and CoUninitialize of the thread that creates
// it, with the thread's apartment count as the COM runtime reports it.

#include <windows.h>

#include <objbase.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace test_support {

class InitializeSpy final : public IInitializeSpy {
 public:
  InitializeSpy();   // registers on the calling thread
  ~InitializeSpy();  // revokes; runs on the same thread
  InitializeSpy(const InitializeSpy&) = delete;
  InitializeSpy& operator=(const InitializeSpy&) = delete;

  // One line per completed call, e.g. "CoInitializeEx(STA) -> S_FALSE, count 1 -> 2"
  // or "CoUninitialize, count 2 -> 1".
  const std::vector<std::string>& calls() const { return calls_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD coInit, DWORD count) override;
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT status, DWORD coInit, DWORD count) override;
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD count) override;
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD count) override;

 private:
  ULARGE_INTEGER cookie_{};
  LONG references_ = 0;
  DWORD countBefore_ = 0;
  std::vector<std::string> calls_;
};

// S_OK, S_FALSE and the failures these tests meet by name, others in hex.
std::string StatusName(HRESULT status);

// What the spy sees of one VistaSoundVolume call that is handed a level, on a
// thread that holds no apartment, its own STA or the MTA: the call's
// CoInitialize, and its CoUninitialize unless CoInitialize failed.
std::vector<std::string> ComCallsOfOneCall(Apartment apartment);

}  // namespace test_support
