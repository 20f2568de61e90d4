// RunOnThread reports through GoogleTest; the other helpers of test_support.h
// do not need it, so that the benchmark can use them too.

#include <gtest/gtest.h>

#include <thread>

#include "support/test_support.h"

namespace test_support {

void RunOnThread(Apartment apartment, const std::function<void()>& body) {
  std::thread thread([&] {
    const ApartmentScope scope(apartment);
    ASSERT_EQ(scope.status(), S_OK)
        << "the test thread could not enter the " << ToString(apartment);
    body();
  });
  thread.join();
}

}  // namespace test_support
