#pragma once

// Watches every CoInitialize(Ex) and CoUninitialize of the thread that creates
// it, with the thread's apartment count as the COM runtime reports it. Shared
// by the GoogleTest tests and the tests with no runtime, so it needs none: it
// keeps the first calls in an array of its own and counts them all.

#include <windows.h>

#include <objbase.h>

namespace test_support {

class InitializeSpy final : public IInitializeSpy {
 public:
  struct Call {
    bool initialize;  // CoInitializeEx, else CoUninitialize
    DWORD coInit;     // CoInitializeEx
    HRESULT status;   // CoInitializeEx
    DWORD countBefore;
    DWORD countAfter;
    bool operator==(const Call& other) const;
  };
  static constexpr int kCapacity = 8;

  InitializeSpy();   // registers on the calling thread; a failure goes to SystemCallFailed
  ~InitializeSpy();  // revokes; runs on the same thread
  InitializeSpy(const InitializeSpy&) = delete;
  InitializeSpy& operator=(const InitializeSpy&) = delete;

  int count() const { return count_; }  // all the calls seen, kept or not
  const Call& call(int index) const { return calls_[index]; }  // index < kCapacity

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD coInit, DWORD count) override;
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT status, DWORD coInit, DWORD count) override;
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD count) override;
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD count) override;

 private:
  void Record(const Call& call);

  ULARGE_INTEGER cookie_{};
  LONG references_ = 0;
  DWORD countBefore_ = 0;
  int count_ = 0;
  Call calls_[kCapacity]{};
};

}  // namespace test_support
