#pragma once

// A float alone on a page that can be made inaccessible or read-only, so that
// any read or write of it by the code under test faults. Shared by the
// GoogleTest tests and the tests with no runtime, so it needs none.

#include <windows.h>

namespace test_support {

class GuardedFloat {
 public:
  explicit GuardedFloat(float value);  // a failed VirtualAlloc goes to SystemCallFailed
  ~GuardedFloat();
  GuardedFloat(const GuardedFloat&) = delete;
  GuardedFloat& operator=(const GuardedFloat&) = delete;

  float* pointer() const { return value_; }  // null when the page could not be had
  void Lock() { Protect(PAGE_NOACCESS); }
  void LockWrites() { Protect(PAGE_READONLY); }
  void Unlock() { Protect(PAGE_READWRITE); }
  float value();  // unlocks and reads

 private:
  void Protect(DWORD protection);

  float* value_;
};

}  // namespace test_support
