// The DLL's boundary as a host meets it: the one export, the DLLs and
// functions it needs, no C++ runtime, the loader flags its headers carry, and,
// on x86, the stdcall convention.
// Read from the image Wine's loader mapped.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/image.h"
#include "support/library_fixture.h"
#include "support/param_name.h"
#include "support/test_support.h"

namespace module_tests {
namespace {

using test_support::FakeCoreAudio;
using test_support::Image;
using test_support::Library;
using test_support::RunOnThread;

class ModuleImage : public test_support::LibraryTest {
 protected:
  template <typename T>
  const T* At(DWORD rva) const {
    return image_.At<T>(rva);
  }
  const BYTE* base() const { return image_.base(); }
  const IMAGE_NT_HEADERS& headers() const { return image_.headers(); }
  const IMAGE_DATA_DIRECTORY& directory(int entry) const { return image_.directory(entry); }

  Image image_{library_.module()};
};

TEST_F(ModuleImage, ExportsVistaSoundVolumeAloneAsOrdinalOne) {
  const IMAGE_DATA_DIRECTORY& entry = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  ASSERT_NE(entry.Size, 0u) << "no export directory";
  const auto& exports = *At<IMAGE_EXPORT_DIRECTORY>(entry.VirtualAddress);

  EXPECT_STREQ(At<char>(exports.Name), "quorbelmitrane.dll");
  EXPECT_EQ(exports.Base, 1u);
  ASSERT_EQ(exports.NumberOfFunctions, 1u);
  ASSERT_EQ(exports.NumberOfNames, 1u);
  EXPECT_STREQ(At<char>(At<DWORD>(exports.AddressOfNames)[0]), "VistaSoundVolume");
  EXPECT_EQ(At<WORD>(exports.AddressOfNameOrdinals)[0], 0) << "the name is not bound to ordinal 1";

  // An address inside the export directory would be a forwarder to another DLL.
  const DWORD code = At<DWORD>(exports.AddressOfFunctions)[0];
  EXPECT_FALSE(code >= entry.VirtualAddress && code < entry.VirtualAddress + entry.Size)
      << "VistaSoundVolume is forwarded";
  EXPECT_EQ(reinterpret_cast<const void*>(base() + code),
            reinterpret_cast<const void*>(library_.function()));
}

TEST_F(ModuleImage, LoaderFindsTheSameFunctionByNameAndByOrdinal) {
  const FARPROC byName = GetProcAddress(library_.module(), "VistaSoundVolume");
  const FARPROC byOrdinal = GetProcAddress(library_.module(), MAKEINTRESOURCEA(1));
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byOrdinal, byName);
}

// A runtime DLL of the compiler (libgcc_s_*.dll, libstdc++-6.dll,
// libwinpthread-1.dll) would be missing on a user's Windows, and the DLL
// would then not load there.
TEST_F(ModuleImage, ImportsOnlyDllsEveryWindowsHas) {
  const std::vector<std::string> allowed = {"kernel32.dll", "msvcrt.dll", "ole32.dll"};
  const std::vector<std::string> names = image_.ImportedDllNames();
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), Image::Lowercase(name)), allowed.end())
        << "imports " << name;
  }
}

// plain_c_volume.dll makes the same platform calls in plain C, built by the
// same compiler: what the DLL imports beyond it is what a C++ runtime brings
// into the host (the unwinder's semaphore and TLS calls, RaiseException and
// RtlUnwindEx, the terminate handler's stdio and locale calls).
TEST_F(ModuleImage, ImportsNothingThatAPlainCDllDoesNot) {
  const Library control(test_support::kPlainCControl.file, test_support::kPlainCControl.function);
  const std::set<std::string> controlImports = Image(control.module()).ImportedFunctions();
  for (const std::string& function : image_.ImportedFunctions()) {
    EXPECT_TRUE(controlImports.count(function) == 1)
        << "imports " << function << ", which a plain C DLL does not";
  }
}

// The marks the C++ runtime leaves in an image: its verbose terminate
// handler's messages, and the type names of its exceptions and RTTI.
TEST_F(ModuleImage, CarriesNoCppRuntime) {
  for (const char* mark : {"terminate called", "__cxxabiv1", "std::exception", "__gnu_cxx"}) {
    EXPECT_FALSE(image_.Holds(mark)) << "holds \"" << mark << "\"";
  }
}

struct LoaderFlag {
  WORD flag;
  const char* name;
  bool x64Only;
};

const LoaderFlag kLoaderFlags[] = {
    {IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, "DYNAMIC_BASE", false},
    {IMAGE_DLLCHARACTERISTICS_NX_COMPAT, "NX_COMPAT", false},
    {IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA", true},
};

TEST_F(ModuleImage, KeepsTheLoaderFlagsOfAModernDll) {
  const WORD characteristics = headers().OptionalHeader.DllCharacteristics;
  const bool x64 = sizeof(void*) == 8;
  for (const LoaderFlag& expected : kLoaderFlags) {
    if (expected.x64Only && !x64) {
      continue;
    }
    EXPECT_TRUE(characteristics & expected.flag) << expected.name << " is not set";
  }
  // Without relocations, DYNAMIC_BASE is an empty promise: the DLL cannot move.
  EXPECT_NE(directory(IMAGE_DIRECTORY_ENTRY_BASERELOC).Size, 0u) << "no base relocations";
}

#if defined(__i386__)
struct StackedCall {
  int answer;
  long bytesLeft;  // argument bytes still on the stack when the function returned
};

// Moves ESP down by `skew` bytes, pushes the two arguments and calls, as a
// stdcall caller does, then measures what the callee left on the stack before
// putting ESP back. A 32-bit host built by another compiler may call with a
// stack aligned to 4 bytes only, so the skews cover every 16-byte misalignment.
__attribute__((noinline)) StackedCall CallAsStdcallCaller(VistaSoundVolumeProc function,
                                                         int bSet, float* pfLevel, long skew) {
  int answer;
  long bytesLeft;
  long scratch;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "subl %[skew], %%esp\n\t"
      "pushl %[level]\n\t"
      "pushl %[bSet]\n\t"
      "call *%[function]\n\t"
      "movl %%esi, %%ecx\n\t"
      "subl %[skew], %%ecx\n\t"
      "subl %%esp, %%ecx\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(answer), "=c"(bytesLeft), "=d"(scratch)
      // The skew sits in EDI, which a stdcall callee preserves.
      : [function] "r"(function), [bSet] "r"(bSet), [level] "r"(pfLevel), [skew] "D"(skew)
      // The x87 registers are the callee's to change; this test program has no
      // SSE registers for the compiler to keep.
      : "esi", "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)",
        "st(7)");
  static_cast<void>(scratch);
  return {answer, bytesLeft};
}

struct StdcallCase {
  const char* name;
  int bSet;
  bool withLevel;
  int answer;
};

const StdcallCase kStdcallCases[] = {
    {"GetWithoutLevel", 0, false, 0},
    {"SetWithoutLevel", 1, false, 0},
    {"GetThroughFake", 0, true, 1},
    {"SetThroughFake", 1, true, 1},
};

void PrintTo(const StdcallCase& c, std::ostream* out) {
  *out << c.name;
}

// How far below a 16-byte boundary the caller's stack sits.
struct StackSkew {
  const char* name;
  long bytes;
};

void PrintTo(const StackSkew& skew, std::ostream* out) {
  *out << skew.bytes << " bytes of skew";
}

const StackSkew kStackSkews[] = {
    {"StackSkew0", 0}, {"StackSkew4", 4}, {"StackSkew8", 8}, {"StackSkew12", 12}};

class StdcallBoundary : public testing::TestWithParam<std::tuple<StdcallCase, StackSkew>> {};

TEST_P(StdcallBoundary, CalleeRemovesItsEightBytesOfArguments) {
  const StdcallCase& c = std::get<0>(GetParam());
  const long skew = std::get<1>(GetParam()).bytes;
  Library library;
  RunOnThread(test_support::Apartment::None, [&] {
    FakeCoreAudio fake;
    float level = 0.5f;
    const StackedCall call =
        CallAsStdcallCaller(library.function(), c.bSet, c.withLevel ? &level : nullptr, skew);
    EXPECT_EQ(call.answer, c.answer);
    EXPECT_EQ(call.bytesLeft, 0);
  });
}

INSTANTIATE_TEST_SUITE_P(, StdcallBoundary,
                         testing::Combine(testing::ValuesIn(kStdcallCases),
                                          testing::ValuesIn(kStackSkews)),
                         test_support::ParamName());
#endif  // __i386__: x64 has one calling convention, with no callee cleanup to test

}  // namespace
}  // namespace module_tests
