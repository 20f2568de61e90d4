// Loading and unloading the DLL: its entry point is called at the load, the
// free and for each thread that starts or ends meanwhile, and leaves no trace,
// so the DLL loads, lets threads come and go, and really leaves when freed.
// (Hundreds of load-call-free cycles, and what they may keep, are the soak's.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_paths.h"
#include "support/image.h"
#include "support/initialize_spy.h"
#include "support/load_cycle.h"
#include "support/process_state.h"
#include "support/test_support.h"

namespace module_tests {
namespace {

using test_support::Apartment;
using test_support::FakeCoreAudio;
using test_support::FindFunction;
using test_support::Image;
using test_support::InitializeSpy;
using test_support::LoadCallAndFree;
using test_support::LoadCycle;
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
    EXPECT_THAT(CallsOf(spy), IsEmpty());
  });
}

// Threads that start before the load and end while it is loaded (a detach
// without an attach), that start and end while it is loaded, and that start
// while it is loaded and end after it left (an attach without a detach).
TEST_F(ModuleLifecycle, ThreadsComeAndGoAroundIt) {
  constexpr int kThreads = 8;
  std::vector<int> answers(kThreads, -1);
  const LoadCycle cycle = LoadCallAndFree(
      kDll, "VistaSoundVolume", {/*callerOutlivesTheDll=*/false, /*threadStartedWhileLoaded=*/true},
      [](VistaSoundVolumeProc function) { return function(0, nullptr); },
      [&](VistaSoundVolumeProc function) {
        std::vector<std::thread> during;
        for (int t = 0; t < kThreads; ++t) {
          during.emplace_back([&, t] { answers[t] = function(t % 2, nullptr); });
        }
        for (std::thread& thread : during) {
          thread.join();
        }
      });
  ASSERT_TRUE(cycle.loaded);
  EXPECT_EQ(cycle.answer, 0);
  EXPECT_EQ(answers, std::vector<int>(kThreads, 0));
  EXPECT_TRUE(cycle.freed);
  EXPECT_TRUE(cycle.goneAfterFree);
}

// What the DLL's entry point could leave in the process: threads of its own,
// TLS indexes, modules it loaded.
struct ProcessState {
  long long threads;
  long long freeTlsIndexes;
  std::set<std::string> modules;
};

ProcessState Now() {
  return {test_support::ThreadCount(), test_support::FreeTlsIndexes(),
          test_support::LoadedModules()};
}

std::set<std::string> Added(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::set<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::inserter(added, added.end()));
  return added;
}

// The loader calls the entry point, the C runtime's, at the load, for each
// thread that starts and ends while the DLL is loaded, and at the free; none
// of it may start a thread, take a TLS index or load a module beyond the DLL
// and its imports, and after the free the process holds what it held before.
TEST_F(ModuleLifecycle, EntryPointLeavesTheProcessAsItFoundIt) {
  // The first thread a test starts may set up the threading runtime's own state.
  std::thread([] {}).join();
  const ProcessState before = Now();
  ProcessState loaded{};
  ProcessState afterThreads{};
  std::set<std::string> imports;
  const LoadCycle cycle = LoadCallAndFree(
      kDll, "VistaSoundVolume", {/*callerOutlivesTheDll=*/false, /*threadStartedWhileLoaded=*/true},
      [](VistaSoundVolumeProc function) { return function(0, nullptr); },
      [&](VistaSoundVolumeProc) {
        const Image image(GetModuleHandleW(kDll));
        ASSERT_NE(image.entryPointRva(), 0u) << "the DLL has no entry point";
        const IMAGE_SECTION_HEADER* code = image.SectionOf(image.entryPointRva());
        ASSERT_NE(code, nullptr) << "the entry point lies outside the image";
        EXPECT_TRUE(code->Characteristics & IMAGE_SCN_MEM_EXECUTE) << "the entry point is not code";
        for (const std::string& name : image.ImportedDllNames()) {
          imports.insert(Image::Lowercase(name));
        }
        loaded = Now();
        for (int t = 0; t < 4; ++t) {
          std::thread([] {}).join();  // an attach and a detach each
        }
        afterThreads = Now();
      });
  ASSERT_TRUE(cycle.loaded);
  EXPECT_EQ(cycle.answer, 0);

  EXPECT_EQ(loaded.threads, before.threads) << "the load started a thread";
  EXPECT_EQ(loaded.freeTlsIndexes, before.freeTlsIndexes) << "the load took a TLS index";
  for (const std::string& module : Added(before.modules, loaded.modules)) {
    EXPECT_TRUE(module == "quorbelmitrane.dll" || imports.count(module) == 1)
        << "the load brought in " << module << ", which the DLL does not import";
  }
  EXPECT_EQ(afterThreads.threads, before.threads) << "a thread's attach or detach started one";
  EXPECT_EQ(afterThreads.freeTlsIndexes, before.freeTlsIndexes)
      << "a thread's attach or detach took a TLS index";
  EXPECT_EQ(afterThreads.modules, loaded.modules) << "a thread's attach or detach loaded a module";

  EXPECT_TRUE(cycle.freed);
  EXPECT_TRUE(cycle.goneAfterFree);
  const ProcessState after = Now();
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.freeTlsIndexes, before.freeTlsIndexes) << "a TLS index stayed taken";
  EXPECT_EQ(after.modules, before.modules) << "modules stayed loaded after the free";
}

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
