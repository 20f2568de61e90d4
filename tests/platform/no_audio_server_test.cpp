// Wine's own Core Audio with no audio server reachable (ctest points
// PULSE_SERVER nowhere): there is no default playback endpoint.

#include <comdef.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>

#include "support/test_support.h"

namespace {

using test_support::Apartment;
using test_support::GuardedFloat;
using test_support::Library;
using test_support::RunOnThread;

_COM_SMARTPTR_TYPEDEF(IMMDeviceEnumerator, __uuidof(IMMDeviceEnumerator));
_COM_SMARTPTR_TYPEDEF(IMMDevice, __uuidof(IMMDevice));

class NoAudioServer : public ::testing::TestWithParam<int> {
 protected:
  // The premise, asked of the platform directly: no default render endpoint.
  void SetUp() override {
    RunOnThread(Apartment::Sta, [] {
      IMMDeviceEnumeratorPtr enumerator;
      ASSERT_EQ(enumerator.CreateInstance(__uuidof(MMDeviceEnumerator)), S_OK);
      IMMDevicePtr device;
      EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device),
                HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
      ASSERT_FALSE(device) << "this process should see no audio server";
    });
  }

  Library library_;
};

TEST_P(NoAudioServer, AnswersZeroAndLeavesTheFloatUntouched) {
  for (const Apartment apartment : {Apartment::None, Apartment::Sta}) {
    RunOnThread(apartment, [&] {
      // Locked: with no endpoint the call must stop before touching the float.
      GuardedFloat level(0.75f);
      level.Lock();
      EXPECT_EQ(library_.Call(GetParam(), level.pointer()), 0) << ToString(apartment);
      EXPECT_EQ(level.value(), 0.75f);
      EXPECT_EQ(test_support::CurrentApartment(), apartment);
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, NoAudioServer, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param ? "Set" : "Get");
                         });

}  // namespace
