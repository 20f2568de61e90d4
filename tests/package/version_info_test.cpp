// The version resources of the built DLL and mastervolume.exe, read back the
// way Explorer and installers read them (GetFileVersionInfoW, VerQueryValueW).
// The build passes the version of the CMake package and the LICENSE's
// copyright line, so that all of them must agree.

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/param_name.h"
#include "support/test_support.h"
#include "support/version_strings.h"

namespace package_tests {
namespace {

struct VersionedFile {
  const char* name;  // of the test case
  const wchar_t* file;
  DWORD fileType;
};

// Narrows the name one character at a time, which suits the ASCII file names used here.
void PrintTo(const VersionedFile& file, std::ostream* out) {
  *out << std::string(file.file, file.file + wcslen(file.file));
}

class VersionInfo : public testing::TestWithParam<VersionedFile> {
 protected:
  // Fills block_, which every query below reads. The fatal assertions matter: when one fails in
  // SetUp, GoogleTest does not run the test body on an empty block.
  void SetUp() override {
    const std::wstring path = test_support::ProgramFolder() + GetParam().file;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version resource (error " << GetLastError() << ")";
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
  }

  // The reference points into block_, so it is good only while the fixture lives and the block is
  // not resized.
  const VS_FIXEDFILEINFO& Fixed() {
    void* value = nullptr;
    UINT length = 0;
    EXPECT_TRUE(VerQueryValueW(block_.data(), L"\\", &value, &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    return *static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // A string as Explorer shows it, from the table of the translation listed;
  // empty when absent.
  std::wstring String(const wchar_t* name) {
    const wchar_t* const value = test_support::VersionString(block_.data(), name);
    // A null pointer cannot be made into a wstring, so a missing string becomes an empty one and
    // fails the comparison instead.
    return value != nullptr ? value : L"";
  }

  std::vector<BYTE> block_;
};

// Widens char by char without decoding, so it is exact for ASCII text only.
std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

TEST_P(VersionInfo, FixedPartCarriesThePackageVersionAndFileType) {
  const VS_FIXEDFILEINFO& fixed = Fixed();
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first, hence minor before major: version 2.5.7 gives 0x00020005
  // here and 0x00070000 for the low half, whose fourth part is always 0.
  const DWORD high = MAKELONG(QUORBELMITRANE_VERSION_MINOR, QUORBELMITRANE_VERSION_MAJOR);
  const DWORD low = MAKELONG(0, QUORBELMITRANE_VERSION_PATCH);
  EXPECT_EQ(fixed.dwFileVersionMS, high);
  EXPECT_EQ(fixed.dwFileVersionLS, low);
  EXPECT_EQ(fixed.dwProductVersionMS, high);
  EXPECT_EQ(fixed.dwProductVersionLS, low);
  EXPECT_EQ(fixed.dwFileType, GetParam().fileType);
  EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  // Only flags that the mask marks as valid count; the others are ignored.
  EXPECT_EQ(fixed.dwFileFlags & fixed.dwFileFlagsMask, 0u) << "a debug, patched or pre-release build";
}

TEST_P(VersionInfo, StringsNameTheFileVersionAndCopyright) {
  EXPECT_EQ(String(L"FileVersion"), Widen(QUORBELMITRANE_VERSION));
  EXPECT_EQ(String(L"ProductVersion"), Widen(QUORBELMITRANE_VERSION));
  EXPECT_EQ(String(L"ProductName"), L"quorbelmitrane");
  // Ties the resource to the name the file is built under, so renaming either one alone fails
  // here.
  EXPECT_EQ(String(L"OriginalFilename"), GetParam().file);
  EXPECT_EQ(String(L"LegalCopyright"), Widen(QUORBELMITRANE_COPYRIGHT));
  const std::wstring description = String(L"FileDescription");
  EXPECT_FALSE(description.empty());
  EXPECT_EQ(description.find_first_of(L"\r\n"), std::wstring::npos) << "more than one line";
}

TEST_P(VersionInfo, IsLanguageNeutralUnicode) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &value, &length));
  // Each translation is two WORDs, language then code page, so one takes 4 bytes and two would
  // take 8. The check is fatal because translation[1] is read below.
  ASSERT_EQ(length, 4u) << "not exactly one translation";
  const WORD* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0000) << "language";
  EXPECT_EQ(translation[1], 1200) << "code page (1200 is UTF-16)";
}

INSTANTIATE_TEST_SUITE_P(Built, VersionInfo,
                         testing::Values(VersionedFile{"Dll", L"quorbelmitrane.dll", VFT_DLL},
                                         VersionedFile{"Exe", L"mastervolume.exe", VFT_APP}),
                         test_support::ParamName());

}  // namespace
}  // namespace package_tests
