#pragma once

// The fixtures of the tests that call the built DLL: quorbelmitrane.dll loaded
// from the program's folder for each test, as library_.

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace test_support {

template <typename Base>
class WithLibrary : public Base {
 protected:
  Library library_;
};

using LibraryTest = WithLibrary<testing::Test>;
template <typename Param>
using LibraryTestWithParam = WithLibrary<testing::TestWithParam<Param>>;

}  // namespace test_support
