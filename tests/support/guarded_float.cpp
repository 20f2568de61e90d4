/*
 * Gives one float a page of its own from VirtualAlloc, since protection applies to whole pages;
 * Protect switches the access, and value() restores it before reading.
 */
#include "support/guarded_float.h"

#include "support/system_call_failed.h"

namespace test_support {

GuardedFloat::GuardedFloat(float value)
    : value_(static_cast<float*>(
          VirtualAlloc(nullptr, sizeof(float), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {
  if (value_ == nullptr) {
    SystemCallFailed("VirtualAlloc", HRESULT_FROM_WIN32(GetLastError()));
    return;
  }
  *value_ = value;
}

GuardedFloat::~GuardedFloat() {
  if (value_ != nullptr) {
    // MEM_RELEASE requires size 0 and frees the whole reservation, whatever its protection.
    VirtualFree(value_, 0, MEM_RELEASE);
  }
}

void GuardedFloat::Protect(DWORD protection) {
  // VirtualProtect fails without a place for the old protection.
  DWORD previous;
  VirtualProtect(value_, sizeof(float), protection, &previous);
}

float GuardedFloat::value() {
  if (value_ == nullptr) {
    return 0.0f;
  }
  Unlock();
  return *value_;
}

}  // namespace test_support
