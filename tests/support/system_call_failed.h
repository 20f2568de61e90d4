#pragma once

// What the helpers that both kinds of test program share (apartment.h,
// guarded_float.h, initialize_spy.h) do when a system call they need fails:
// each kind of program defines it. The GoogleTest tests throw
// std::runtime_error (test_support.cpp); the tests with no runtime record a
// failed check and go on (no_runtime/support/support.cpp), so the helpers
// leave what they hold safe to use after it.

#include <windows.h>

namespace test_support {

void SystemCallFailed(const char* call, HRESULT status);

}  // namespace test_support
