// Loading and unloading the DLL: DllMain accepts every notification and does
// nothing else, so the DLL loads, lets threads come and go, and really leaves
// when freed. (Hundreds of load-call-free cycles, and what they may keep, are
// the soak's.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_paths.h"
#include "support/initialize_spy.h"
#include "support/test_support.h"

namespace module_tests {
namespace {

using test_support::Apartment;
using test_support::FakeCoreAudio;
using test_support::FindFunction;
using test_support::InitializeSpy;
using test_support::LoadFromProgramFolder;
using test_support::RunOnThread;
using testing::IsEmpty;

constexpr wchar_t kDll[] = L"quorbelmitrane.dll";

bool IsLoaded() {
  return GetModuleHandleW(kDll) != nullptr;
}

// The tests below load and free the DLL themselves; each process starts without it.
class ModuleLifecycle : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(IsLoaded()) << "quorbelmitrane.dll is already loaded"; }
};

TEST_F(ModuleLifecycle, LoadsAndLeavesWhenFreed) {
  const HMODULE module = LoadFromProgramFolder(kDll);
  ASSERT_NE(module, nullptr) << "LoadLibrary failed, error " << GetLastError();
  EXPECT_EQ(GetModuleHandleW(kDll), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(IsLoaded());
}

// DllMain must not touch COM: a host's thread keeps the apartment it chose.
TEST_F(ModuleLifecycle, LoadingAndFreeingOpenNoApartment) {
  RunOnThread(Apartment::None, [] {
    InitializeSpy spy;
    const HMODULE module = LoadFromProgramFolder(kDll);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(test_support::CurrentApartment(), Apartment::None);
    FreeLibrary(module);
    EXPECT_THAT(spy.calls(), IsEmpty());
  });
}

// Threads that start before the load and end while it is loaded (a detach
// without an attach), that start and end while it is loaded, and that start
// while it is loaded and end after it left (an attach without a detach).
TEST_F(ModuleLifecycle, ThreadsComeAndGoAroundIt) {
  std::promise<void> loaded;
  std::promise<void> freed;
  VistaSoundVolumeProc function = nullptr;
  int earlyAnswer = -1;
  std::thread early([&, loadedNow = loaded.get_future()] {
    loadedNow.wait();
    if (function != nullptr) {
      earlyAnswer = function(0, nullptr);
    }
  });

  const HMODULE module = LoadFromProgramFolder(kDll);
  function = module != nullptr ? FindFunction(module) : nullptr;
  loaded.set_value();
  early.join();
  ASSERT_NE(module, nullptr);
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(earlyAnswer, 0);

  constexpr int kThreads = 8;
  std::vector<int> answers(kThreads, -1);
  std::vector<std::thread> during;
  for (int t = 0; t < kThreads; ++t) {
    during.emplace_back([&, t] { answers[t] = function(t % 2, nullptr); });
  }
  for (std::thread& thread : during) {
    thread.join();
  }
  EXPECT_EQ(answers, std::vector<int>(kThreads, 0));

  std::thread late([freedNow = freed.get_future()] { freedNow.wait(); });
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(IsLoaded());
  freed.set_value();
  late.join();
}

// The entry point, called the way the loader calls it for a thread. The
// process notifications are the loader's alone.
class ModuleEntryPoint : public testing::TestWithParam<DWORD> {};

TEST_P(ModuleEntryPoint, AnswersTrueForAThreadNotification) {
  test_support::Library library;
  const auto* base = reinterpret_cast<const BYTE*>(library.module());
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const DWORD entryRva = headers->OptionalHeader.AddressOfEntryPoint;
  ASSERT_NE(entryRva, 0u) << "the DLL has no entry point";
  using EntryFn = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
  const auto entry = reinterpret_cast<EntryFn>(reinterpret_cast<void (*)()>(
      reinterpret_cast<UINT_PTR>(base) + entryRva));
  EXPECT_TRUE(entry(library.module(), GetParam(), nullptr));
}

INSTANTIATE_TEST_SUITE_P(, ModuleEntryPoint, testing::Values(DLL_THREAD_ATTACH, DLL_THREAD_DETACH),
                         [](const testing::TestParamInfo<DWORD>& info) {
                           return std::string(info.param == DLL_THREAD_ATTACH ? "ThreadAttach"
                                                                              : "ThreadDetach");
                         });

// A thread that stays while the DLL is freed and loaded again: each new load
// must answer on that thread as the first did, on the path that stops without
// a device and on the whole path, from nothing a freed load left behind.
TEST_F(ModuleLifecycle, AThreadThatCalledBeforeAReloadCallsAsBeforeAfterIt) {
  RunOnThread(Apartment::None, [&] {
    FakeCoreAudio fake;
    for (int load = 0; load < 3; ++load) {
      const HMODULE module = LoadFromProgramFolder(kDll);
      ASSERT_NE(module, nullptr) << "load " << load;
      const VistaSoundVolumeProc function = FindFunction(module);
      ASSERT_NE(function, nullptr);
      float level = 0.5f;
      fake_core_audio::Rescript(test_support::FakePathNamed("NullDeviceWithSuccess").script);
      EXPECT_EQ(function(0, &level), 0) << "load " << load << ", without a device";
      EXPECT_EQ(function(1, &level), 0) << "load " << load << ", without a device";
      fake_core_audio::Rescript({});
      EXPECT_EQ(function(1, &level), 1) << "load " << load;
      EXPECT_TRUE(FreeLibrary(module));
      EXPECT_FALSE(IsLoaded());
    }
    test_support::ExpectEveryReferenceReturned();
  });
}

}  // namespace
}  // namespace module_tests
