// mastervolume's DLL loading, compiled from the same source and driven here
// under Wine's real loader both ways: with the LOAD_LIBRARY_SEARCH_*
// flags, and with LOAD_WITH_ALTERED_SEARCH_PATH as on Vista and 7 without the
// update that brings those flags (told so, since Wine has them).

#include "mastervolume/dll_loading.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/child_process.h"
#include "support/param_name.h"
#include "support/test_support.h"

namespace mastervolume_test {
namespace {

namespace fs = std::filesystem;

using test_support::ModulePath;
using test_support::ScratchFolder;

// Not in the test program's folder, which a search by name looks in first:
// only a copy planted in the current folder or in PATH answers to it.
constexpr wchar_t kName[] = L"loaded_by_full_path.dll";

TEST(DllSearchFlags, AreAvailableUnderWine) {
  // Wine's kernel32 has AddDllDirectory, so the exe loads the DLL the way with the flags.
  EXPECT_TRUE(mastervolume::DllSearchFlagsAvailable());
}

enum class Planted { InCurrentFolder, InPath };

struct LoadingCase {
  const char* name;
  bool searchFlagsAvailable;
  Planted planted;
};

void PrintTo(const LoadingCase& loading, std::ostream* stream) { *stream << loading.name; }

// A copy of quorbelmitrane.dll under kName in the current folder or in PATH,
// both set back afterwards.
class DllLoading : public testing::TestWithParam<LoadingCase> {
 protected:
  void SetUp() override {
    planted_.CopyBuilt(L"quorbelmitrane.dll", kName);
    wchar_t folder[MAX_PATH];
    savedCurrentFolder_.assign(folder, GetCurrentDirectoryW(MAX_PATH, folder));
    const DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    savedPath_.resize(length);
    savedPath_.resize(GetEnvironmentVariableW(L"PATH", &savedPath_[0], length));
    if (GetParam().planted == Planted::InCurrentFolder) {
      ASSERT_TRUE(SetCurrentDirectoryW(planted_.path().c_str()));
    } else {
      ASSERT_TRUE(SetEnvironmentVariableW(L"PATH",
                                          (planted_.path().wstring() + L';' + savedPath_).c_str()));
    }
  }
  void TearDown() override {
    SetCurrentDirectoryW(savedCurrentFolder_.c_str());
    SetEnvironmentVariableW(L"PATH", savedPath_.c_str());
  }

  bool searchFlagsAvailable() const { return GetParam().searchFlagsAvailable; }
  const ScratchFolder& planted() const { return planted_; }

 private:
  ScratchFolder planted_;
  std::wstring savedCurrentFolder_;
  std::wstring savedPath_;
};

// The control: a search by name does find the planted copy, so the cases below
// would see a loader that searched.
TEST_P(DllLoading, ASearchByNameFindsThePlantedCopy) {
  const HMODULE module = LoadLibraryW(kName);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  EXPECT_TRUE(fs::equivalent(ModulePath(module), planted().path() / kName));
  FreeLibrary(module);
}

TEST_P(DllLoading, LoadsTheFileAtTheGivenPath) {
  const ScratchFolder given;
  given.CopyBuilt(L"quorbelmitrane.dll", kName);
  const HMODULE module =
      mastervolume::LoadDllByFullPath((given.path() / kName).c_str(), searchFlagsAvailable());
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  EXPECT_TRUE(fs::equivalent(ModulePath(module), given.path() / kName)) << ModulePath(module);
  EXPECT_NE(GetProcAddress(module, "VistaSoundVolume"), nullptr);
  FreeLibrary(module);
}

// Nothing at the given path: no other copy is taken in its place.
TEST_P(DllLoading, FailsCleanlyWhenTheFileIsMissing) {
  const ScratchFolder given;
  SetLastError(ERROR_SUCCESS);
  const HMODULE module =
      mastervolume::LoadDllByFullPath((given.path() / kName).c_str(), searchFlagsAvailable());
  const DWORD error = GetLastError();
  EXPECT_EQ(module, nullptr) << "loaded " << ModulePath(module);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(GetModuleHandleW(kName), nullptr);
  if (module != nullptr) {
    FreeLibrary(module);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DllLoading,
    testing::Values(LoadingCase{"SearchFlags_InCurrentFolder", true, Planted::InCurrentFolder},
                    LoadingCase{"SearchFlags_InPath", true, Planted::InPath},
                    LoadingCase{"AlteredSearchPath_InCurrentFolder", false, Planted::InCurrentFolder},
                    LoadingCase{"AlteredSearchPath_InPath", false, Planted::InPath}),
    test_support::ParamName());

}  // namespace
}  // namespace mastervolume_test
