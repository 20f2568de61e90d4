// quorbelmitrane.dll of this architecture as a caller meets it, loaded by
// Wine's loader and calling Wine's own Core Audio (the session's PulseAudio
// null sink is its default playback device): its one export, its imports and
// version resource, a missing level, the apartment it finds on the thread and
// leaves behind, and many threads calling at once. An initialize spy counts
// its CoInitialize and CoUninitialize calls.

#include <windows.h>

#include "support/report.h"
#include "support/support.h"
#include "support/version_strings.h"

namespace {

using no_runtime::Apartment;
using no_runtime::ApartmentStatus;
using test_support::ApartmentCase;
using test_support::CallerSetup;
using test_support::kApartmentCases;
using test_support::MtaHolder;
using no_runtime::CurrentApartment;
using no_runtime::GuardedFloat;
using no_runtime::InitializeSpy;
using no_runtime::Library;
using no_runtime::RunOnThread;
using no_runtime::Say;

template <typename Directory>
const Directory* DirectoryOf(HMODULE module, int entry) {
  const BYTE* const base = reinterpret_cast<const BYTE*>(module);
  const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[entry];
  return directory.VirtualAddress == 0
             ? nullptr
             : reinterpret_cast<const Directory*>(base + directory.VirtualAddress);
}

bool SameText(const char* a, const char* b) {
  return lstrcmpA(a, b) == 0;
}

// By name and by ordinal 1 the loader finds the same function, and it is the
// only export.
void ExportsOneFunctionByNameAtOrdinalOne() {
  const Library library;
  const HMODULE module = library.module();
  if (module == nullptr) {
    return;
  }
  const auto byName = no_runtime::FindFunction(module, "VistaSoundVolume");
  const auto byOrdinal = no_runtime::FindFunction(module, MAKEINTRESOURCEA(1));
  NR_CHECK(byName != nullptr);
  NR_CHECK(byOrdinal == byName);
  NR_CHECK(no_runtime::FindFunction(module, MAKEINTRESOURCEA(2)) == nullptr);
  NR_CHECK(no_runtime::FindFunction(module, "VistaSoundVolume@8") == nullptr);

  const auto* const exports = DirectoryOf<IMAGE_EXPORT_DIRECTORY>(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (!NR_CHECK(exports != nullptr)) {
    return;
  }
  NR_CHECK_EQ(exports->Base, 1ul);
  NR_CHECK_EQ(exports->NumberOfFunctions, 1ul);
  NR_CHECK_EQ(exports->NumberOfNames, 1ul);
  const BYTE* const base = reinterpret_cast<const BYTE*>(module);
  const char* const name = reinterpret_cast<const char*>(
      base + reinterpret_cast<const DWORD*>(base + exports->AddressOfNames)[0]);
  NR_CHECK(SameText(name, "VistaSoundVolume"));
  NR_CHECK(SameText(reinterpret_cast<const char*>(base + exports->Name), "quorbelmitrane.dll"));
}

// Every DLL it imports from is one of the system's, loaded from the system
// folder, and none is a C or C++ runtime: there is none for this build.
void ImportsOnlySystemDlls() {
  const Library library;
  if (library.module() == nullptr) {
    return;
  }
  const auto* descriptor =
      DirectoryOf<IMAGE_IMPORT_DESCRIPTOR>(library.module(), IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (!NR_CHECK(descriptor != nullptr)) {
    return;
  }
  wchar_t system[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
  const BYTE* const base = reinterpret_cast<const BYTE*>(library.module());
  int imported = 0;
  for (; descriptor->Name != 0; ++descriptor, ++imported) {
    const char* const name = reinterpret_cast<const char*>(base + descriptor->Name);
    Say("  imports ", name);
    wchar_t path[MAX_PATH];
    const HMODULE dependency = GetModuleHandleA(name);
    const DWORD length = dependency ? GetModuleFileNameW(dependency, path, MAX_PATH) : 0;
    NR_CHECK(length > systemLength && path[systemLength] == L'\\' &&
             CompareStringOrdinal(path, static_cast<int>(systemLength), system,
                                  static_cast<int>(systemLength), TRUE) == CSTR_EQUAL);
    constexpr const char* kRuntimes[] = {"msvcrt.dll", "ucrtbase.dll", "libstdc++-6.dll",
                                         "libc++.dll"};
    for (const char* runtime : kRuntimes) {
      NR_CHECK(lstrcmpiA(name, runtime) != 0);
    }
  }
  NR_CHECK(imported > 0);
}

// The version resource, read back the way Explorer and installers read it:
// the version and copyright the build was given, as the other builds carry.
void CarriesTheVersionResource() {
  const no_runtime::Path path = no_runtime::InProgramFolder(L"quorbelmitrane.dll");
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.text, &ignored);
  static BYTE block[16384];
  if (!NR_CHECK(size != 0 && size <= sizeof block) ||
      !NR_CHECK(GetFileVersionInfoW(path.text, 0, size, block))) {
    return;
  }
  void* value = nullptr;
  UINT length = 0;
  if (NR_CHECK(VerQueryValueW(block, L"\\", &value, &length) && length == sizeof(VS_FIXEDFILEINFO))) {
    const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
    const DWORD high = MAKELONG(QUORBELMITRANE_VERSION_MINOR, QUORBELMITRANE_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, QUORBELMITRANE_VERSION_PATCH);
    NR_CHECK_EQ(fixed.dwSignature, 0xFEEF04BDul);
    NR_CHECK_EQ(fixed.dwFileVersionMS, high);
    NR_CHECK_EQ(fixed.dwFileVersionLS, low);
    NR_CHECK_EQ(fixed.dwProductVersionMS, high);
    NR_CHECK_EQ(fixed.dwProductVersionLS, low);
    NR_CHECK_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
    NR_CHECK_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    NR_CHECK_EQ(fixed.dwFileFlags & fixed.dwFileFlagsMask, 0ul);
  }
  struct Expected {
    const wchar_t* name;
    const wchar_t* value;
  };
  const Expected strings[] = {
      {L"FileVersion", QUORBELMITRANE_VERSION},
      {L"ProductVersion", QUORBELMITRANE_VERSION},
      {L"ProductName", L"quorbelmitrane"},
      {L"OriginalFilename", L"quorbelmitrane.dll"},
      {L"InternalName", L"quorbelmitrane"},
      {L"LegalCopyright", QUORBELMITRANE_COPYRIGHT},
      {L"FileDescription", L"Reads and sets the master volume of the default playback device"},
  };
  // As Explorer shows them: from the table of the translation listed.
  for (const Expected& string : strings) {
    const wchar_t* const found = test_support::VersionString(block, string.name);
    if (!NR_CHECK(found != nullptr && lstrcmpW(found, string.value) == 0)) {
      Say("    ", string.name, " is \"", found != nullptr ? found : L"", "\"");
    }
  }
  if (NR_CHECK(VerQueryValueW(block, L"\\VarFileInfo\\Translation", &value, &length) && length == 4)) {
    NR_CHECK_EQ(static_cast<const WORD*>(value)[0], 0);     // language neutral
    NR_CHECK_EQ(static_cast<const WORD*>(value)[1], 1200);  // UTF-16
  }
}

// Without a level there is nothing to do: no apartment is opened.
void NullLevelAnswersZeroAndTouchesNoApartment() {
  const Library library;
  for (const int bSet : no_runtime::kBSets) {
    RunOnThread(Apartment::None, [&] {
      int answer;
      {
        const InitializeSpy spy;
        answer = library.Call(bSet, nullptr);
        NR_CHECK_EQ(spy.count(), 0);
      }
      NR_CHECK_EQ(answer, 0);
      NR_CHECK_EQ(ApartmentStatus(), CO_E_NOTINITIALIZED);
    });
  }
}

// A get answers 1 with a device; a set answers what the platform answers
// (Wine 8 refuses every set).
void CallOpensAndClosesOnlyItsOwnApartment() {
  const Library library;
  const no_runtime::PlatformVolume platform = no_runtime::AskThePlatform();
  NR_CHECK_EQ(platform.get, S_OK);
  constexpr int kModes[] = {0, 1};
  for (const ApartmentCase& c : kApartmentCases) {
    for (const int bSet : kModes) {
      Say("  ", c.name, bSet ? ", set" : ", get");
      RunOnThread(Apartment::None, [&] {
        const MtaHolder mta(c.setup == CallerSetup::ImplicitMta);
        if (c.setup == CallerSetup::Sta) {
          NR_CHECK_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        } else if (c.setup == CallerSetup::Mta) {
          NR_CHECK_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        }
        {
          // A get that reaches the platform must write the level over another
          // value; every other call must leave the platform's level there.
          const bool writes = c.reachesThePlatform && !bSet;
          GuardedFloat level(writes ? -1.0f : platform.level);
          if (!c.reachesThePlatform) {
            level.Lock();
          } else if (bSet) {
            level.LockWrites();
          }
          int answer;
          {
            const InitializeSpy spy;
            answer = library.Call(bSet, level.pointer());
            no_runtime::CheckComCallsOfOneCall(spy, c.comCallsAs);
          }
          const int expected = !c.reachesThePlatform ? 0 : bSet ? SUCCEEDED(platform.set) : 1;
          NR_CHECK_EQ(answer, expected);
          NR_CHECK_EQ(level.value(), platform.level);
          NR_CHECK_EQ(CurrentApartment(), c.apartmentAfterCall);
        }
        if (c.setup == CallerSetup::Sta || c.setup == CallerSetup::Mta) {
          CoUninitialize();
        }
        NR_CHECK_EQ(ApartmentStatus(), c.statusAfterBalancing);
      });
    }
  }
}

// Threads calling at once, half of them from an STA of their own: each call
// answers 1 and reads the platform's level, and each thread's apartment is
// as it was.
struct ManyThreads {
  const Library* library;
  float expectedLevel;
  volatile LONG wrongAnswers;
  volatile LONG wrongLevels;
  volatile LONG apartmentsChanged;
};

void ManyThreadsCallAtOnce() {
  constexpr int kThreads = 16;
  constexpr int kCallsPerThread = 20;
  const Library library;
  ManyThreads run{&library, no_runtime::AskThePlatform().level, 0, 0, 0};
  no_runtime::RunThreads(
      kThreads, [](void*, int index) { return index % 2 ? Apartment::Sta : Apartment::None; },
      [](void* context, int index) {
        ManyThreads& run = *static_cast<ManyThreads*>(context);
        const Apartment apartment = index % 2 ? Apartment::Sta : Apartment::None;
        for (int i = 0; i < kCallsPerThread; ++i) {
          float level = -1.0f;
          if (run.library->Call(0, &level) != 1) {
            InterlockedIncrement(&run.wrongAnswers);
          }
          if (level != run.expectedLevel) {
            InterlockedIncrement(&run.wrongLevels);
          }
          if (CurrentApartment() != apartment) {
            InterlockedIncrement(&run.apartmentsChanged);
          }
        }
      },
      &run);
  NR_CHECK_EQ(run.wrongAnswers, 0l);
  NR_CHECK_EQ(run.wrongLevels, 0l);
  NR_CHECK_EQ(run.apartmentsChanged, 0l);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  static const no_runtime::Case kCases[] = {
      {"ExportsOneFunctionByNameAtOrdinalOne", ExportsOneFunctionByNameAtOrdinalOne},
      {"ImportsOnlySystemDlls", ImportsOnlySystemDlls},
      {"CarriesTheVersionResource", CarriesTheVersionResource},
      {"NullLevelAnswersZeroAndTouchesNoApartment", NullLevelAnswersZeroAndTouchesNoApartment},
      {"CallOpensAndClosesOnlyItsOwnApartment", CallOpensAndClosesOnlyItsOwnApartment},
      {"ManyThreadsCallAtOnce", ManyThreadsCallAtOnce},
  };
  return no_runtime::RunCases(kCases, argc, argv);
}
