// mastervolume.exe as a user runs it: copies of the built programs, laid out in
// scratch folders, are started as child processes and judged by their exit
// code and what they print. Core Audio is Wine's own, or fake_core_audio.dll
// served through an application manifest beside the copy of mastervolume.exe.

#include <comdef.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "mastervolume/child_process.h"
#include "support/test_support.h"

namespace mastervolume_test {
namespace {

namespace fs = std::filesystem;

_COM_SMARTPTR_TYPEDEF(IMMDeviceEnumerator, __uuidof(IMMDeviceEnumerator));
_COM_SMARTPTR_TYPEDEF(IMMDevice, __uuidof(IMMDevice));

constexpr DWORD kExitOk = 0;
constexpr DWORD kExitFailed = 1;
constexpr DWORD kExitUsage = 2;

constexpr char kUsageStart[] = "usage: mastervolume get";

// How the arguments look on a command line; in the names of the test cases too.
std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown = "mastervolume";
  for (const std::string& argument : arguments) {
    shown += argument.empty() ? " \"\"" : " " + argument;
  }
  return shown;
}

// What every failing call prints: one line, on stderr only.
void ExpectOneLineFailure(const Outcome& outcome) {
  EXPECT_EQ(outcome.exitCode, kExitFailed) << outcome;
  EXPECT_EQ(outcome.out, "") << outcome;
  const std::vector<std::string> lines = Lines(outcome.err);
  ASSERT_EQ(lines.size(), 1u) << outcome;
  EXPECT_NE(lines[0], "") << outcome;
}

void ExpectUsageError(const Outcome& outcome) {
  EXPECT_EQ(outcome.exitCode, kExitUsage) << outcome;
  EXPECT_EQ(outcome.out, "") << outcome;
  const std::vector<std::string> lines = Lines(outcome.err);
  ASSERT_GE(lines.size(), 2u) << outcome;
  EXPECT_EQ(lines[0].rfind("mastervolume: ", 0), 0u) << "a message first: " << outcome;
  EXPECT_NE(outcome.err.find(kUsageStart), std::string::npos) << outcome;
}

// The level as FAKE_CORE_AUDIO_LEVEL takes it: nine digits give the float back exactly.
std::wstring FakeLevel(float level) {
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"%.9g", static_cast<double>(level));
  return text;
}

// mastervolume.exe alone, without the DLL it loads.
class WithoutDll {
 public:
  WithoutDll() { folder_.CopyBuilt(L"mastervolume.exe"); }
  Outcome Run(const std::vector<std::string>& arguments) const {
    return RunProgram({program(), arguments, {}, {}});
  }
  fs::path program() const { return folder_.path() / "mastervolume.exe"; }

 private:
  ScratchFolder folder_;
};

// Copies of mastervolume.exe, quorbelmitrane.dll and fake_core_audio.dll, with
// a manifest that makes the fake serve the device enumerator to the process.
class WithFakeCoreAudio {
 public:
  explicit WithFakeCoreAudio(bool withDll = true) {
    folder_.CopyBuilt(L"mastervolume.exe");
    folder_.CopyBuilt(L"fake_core_audio.dll");
    folder_.CopyBuilt(L"fake_core_audio.manifest", L"mastervolume.exe.manifest");
    if (withDll) {
      folder_.CopyBuilt(L"quorbelmitrane.dll");
    }
  }
  // The fake reports `level` and accepts no other.
  Outcome Run(const std::vector<std::string>& arguments, float level) const {
    return Run(arguments, {{L"FAKE_CORE_AUDIO_LEVEL", FakeLevel(level)}});
  }
  Outcome Run(const std::vector<std::string>& arguments,
              const EnvironmentChanges& environment) const {
    return RunProgram({program(), arguments, environment, {}});
  }
  fs::path program() const { return folder_.path() / "mastervolume.exe"; }

 private:
  ScratchFolder folder_;
};

// --help -----------------------------------------------------------------------

struct HelpFlag {
  const char* name;
  const char* flag;
};

void PrintTo(const HelpFlag& help, std::ostream* stream) { *stream << Shown({help.flag}); }

class MastervolumeHelp : public testing::TestWithParam<HelpFlag> {};

// Help needs no DLL: it is shown from a folder that has none.
TEST_P(MastervolumeHelp, PrintsTheUsageOnStdout) {
  const Outcome outcome = WithoutDll().Run({GetParam().flag});
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome;
  EXPECT_EQ(outcome.out.rfind(kUsageStart, 0), 0u) << outcome;
  EXPECT_NE(outcome.out.find("mastervolume set LEVEL"), std::string::npos) << outcome;
  EXPECT_EQ(outcome.err, "") << outcome;
}

INSTANTIATE_TEST_SUITE_P(Flags, MastervolumeHelp,
                         testing::Values(HelpFlag{"Help", "--help"}, HelpFlag{"H", "-h"},
                                         HelpFlag{"QuestionMark", "/?"}),
                         [](const testing::TestParamInfo<HelpFlag>& info) {
                           return std::string(info.param.name);
                         });

// Bad arguments ----------------------------------------------------------------

struct BadArguments {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const BadArguments& bad, std::ostream* stream) { *stream << Shown(bad.arguments); }

class MastervolumeBadArguments : public testing::TestWithParam<BadArguments> {};

// Run from a folder without the DLL: exit 2, not 1, shows that arguments are
// judged before the DLL is loaded.
TEST_P(MastervolumeBadArguments, ExitWithUsageBeforeLoadingTheDll) {
  ExpectUsageError(WithoutDll().Run(GetParam().arguments));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MastervolumeBadArguments,
    testing::Values(
        BadArguments{"NoCommand", {}}, BadArguments{"UnknownCommand", {"volume"}},
        BadArguments{"GetWithALevel", {"get", "0.5"}}, BadArguments{"SetWithoutLevel", {"set"}},
        BadArguments{"SetWithTwoLevels", {"set", "0.5", "0.5"}},
        BadArguments{"HelpWithACommand", {"--help", "get"}},
        BadArguments{"EmptyLevel", {"set", ""}}, BadArguments{"AboveOne", {"set", "1.5"}},
        BadArguments{"JustAboveOne", {"set", "1.00000001"}},  // 1.0f once a float
        BadArguments{"JustAbove100Percent", {"set", "100.000001%"}},
        BadArguments{"Above100Percent", {"set", "101%"}}, BadArguments{"Negative", {"set", "-0.1"}},
        BadArguments{"NegativeZero", {"set", "-0"}}, BadArguments{"PlusSign", {"set", "+0.5"}},
        BadArguments{"Word", {"set", "abc"}}, BadArguments{"NotANumber", {"set", "nan"}},
        BadArguments{"Infinity", {"set", "inf"}}, BadArguments{"Exponent", {"set", "1e-1"}},
        BadArguments{"Hexadecimal", {"set", "0x1"}}, BadArguments{"DecimalComma", {"set", "0,5"}},
        BadArguments{"TwoPoints", {"set", "0.5.0"}}, BadArguments{"PointAlone", {"set", "."}},
        BadArguments{"PercentAlone", {"set", "%"}},
        BadArguments{"TwoPercentSigns", {"set", "50%%"}},
        BadArguments{"PercentFirst", {"set", "%50"}},
        BadArguments{"TrailingText", {"set", "0.5x"}}),
    [](const testing::TestParamInfo<BadArguments>& info) { return std::string(info.param.name); });

// set, with the fake ---------------------------------------------------------------

struct GoodLevel {
  const char* name;
  const char* text;
  float level;  // what the DLL must receive, bit for bit
};

void PrintTo(const GoodLevel& good, std::ostream* stream) { *stream << Shown({"set", good.text}); }

class MastervolumeSet : public testing::TestWithParam<GoodLevel> {};

// The fake accepts only the expected level: exit 0 shows the DLL received it exactly.
TEST_P(MastervolumeSet, HandsTheDllTheExactLevel) {
  const Outcome outcome = WithFakeCoreAudio().Run({"set", GetParam().text}, GetParam().level);
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome;
  EXPECT_EQ(outcome.out, "") << outcome;
  EXPECT_EQ(outcome.err, "") << outcome;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MastervolumeSet,
    testing::Values(GoodLevel{"Zero", "0", 0.0f}, GoodLevel{"One", "1", 1.0f},
                    GoodLevel{"Half", "0.5", 0.5f}, GoodLevel{"LeadingPoint", ".5", 0.5f},
                    GoodLevel{"TrailingPoint", "1.", 1.0f},
                    GoodLevel{"OneWithZeros", "1.000", 1.0f}, GoodLevel{"Scalar", "0.42", 0.42f},
                    GoodLevel{"Percent", "42%", 0.42f}, GoodLevel{"ZeroPercent", "0%", 0.0f},
                    GoodLevel{"HundredPercent", "100%", 1.0f},
                    GoodLevel{"FractionalPercent", "12.5%", 0.125f},
                    GoodLevel{"OnePercent", "1%", 0.01f},
                    // 10 * 0.01f, in float arithmetic, is not 0.1f.
                    GoodLevel{"TenPercent", "10%", 0.1f}),
    [](const testing::TestParamInfo<GoodLevel>& info) { return std::string(info.param.name); });

// Also shows that `set` reaches SetMasterVolumeLevelScalar at all: a fake
// expecting another level refuses it, and the refusal must surface.
TEST(MastervolumeSetRefused, ExitsOneWithOneLine) {
  ExpectOneLineFailure(WithFakeCoreAudio().Run({"set", "0.3"}, 0.5f));
}

// get, with the fake ---------------------------------------------------------------

struct ReportedLevel {
  const char* name;
  float level;
  const char* printed;
};

void PrintTo(const ReportedLevel& reported, std::ostream* stream) {
  *stream << "reports " << reported.level;
}

class MastervolumeGet : public testing::TestWithParam<ReportedLevel> {};

TEST_P(MastervolumeGet, PrintsTheReportedLevel) {
  const Outcome outcome = WithFakeCoreAudio().Run({"get"}, GetParam().level);
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome;
  EXPECT_EQ(Lines(outcome.out), std::vector<std::string>{GetParam().printed}) << outcome;
  EXPECT_EQ(outcome.err, "") << outcome;
}

INSTANTIATE_TEST_SUITE_P(Table, MastervolumeGet,
                         testing::Values(ReportedLevel{"Quarter", 0.25f, "0.25"},
                                         ReportedLevel{"FortyTwoHundredths", 0.42f, "0.42"},
                                         ReportedLevel{"Zero", 0.0f, "0"},
                                         ReportedLevel{"One", 1.0f, "1"}),
                         [](const testing::TestParamInfo<ReportedLevel>& info) {
                           return std::string(info.param.name);
                         });

// A device without an endpoint volume -------------------------------------------

class MastervolumeWithoutVolumeInterface : public testing::TestWithParam<std::vector<std::string>> {
};

TEST_P(MastervolumeWithoutVolumeInterface, ExitsOneWithOneLine) {
  ExpectOneLineFailure(WithFakeCoreAudio().Run(GetParam(), {{L"FAKE_CORE_AUDIO_NO_VOLUME", L"1"}}));
}

INSTANTIATE_TEST_SUITE_P(Commands, MastervolumeWithoutVolumeInterface,
                         testing::Values(std::vector<std::string>{"get"},
                                         std::vector<std::string>{"set", "0.5"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param[0];
                         });

// Where the DLL is loaded from ------------------------------------------------------

// The DLL lies in the current folder and in PATH, but not beside the program.
// Beside it is the fake with its manifest, so a DLL loaded from anywhere else
// would answer through the fake and `get` would succeed.
TEST(MastervolumeLoading, IgnoresTheDllInTheCurrentFolderAndInPath) {
  const WithFakeCoreAudio programFolder(/*withDll=*/false);
  const ScratchFolder elsewhere;
  elsewhere.CopyBuilt(L"quorbelmitrane.dll");
  wchar_t path[32767];
  const DWORD length = GetEnvironmentVariableW(L"PATH", path, sizeof path / sizeof path[0]);
  std::wstring searchPath = elsewhere.path().wstring();
  if (length > 0 && length < sizeof path / sizeof path[0]) {
    searchPath += L';' + std::wstring(path, length);
  }

  const Outcome outcome =
      RunProgram({programFolder.program(),
                  {"get"},
                  {{L"FAKE_CORE_AUDIO_LEVEL", FakeLevel(0.25f)}, {L"PATH", searchPath}},
                  elsewhere.path()});
  ExpectOneLineFailure(outcome);
  EXPECT_NE(outcome.err.find("quorbelmitrane.dll"), std::string::npos) << outcome;
}

// Wine's own Core Audio -------------------------------------------------------------

// Whether Wine's Core Audio has a default playback device for this process
// (and so for a child with the same environment).
bool HasDefaultPlaybackDevice() {
  bool found = false;
  test_support::RunOnThread(test_support::Apartment::Sta, [&] {
    IMMDeviceEnumeratorPtr enumerator;
    IMMDevicePtr device;
    found = SUCCEEDED(enumerator.CreateInstance(__uuidof(MMDeviceEnumerator))) &&
            SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) && device;
  });
  return found;
}

bool AudioRequired() {
  const char* const required = std::getenv("QUORBELMITRANE_TEST_AUDIO");
  return required != nullptr && std::strcmp(required, "required") == 0;
}

TEST(MastervolumeRealPlatform, GetPrintsOneLevelFromZeroToOne) {
  if (!AudioRequired() && !HasDefaultPlaybackDevice()) {
    GTEST_SKIP() << "SKIPPED: Wine has no default playback device here (no audio server is "
                    "reachable); run through test.sh, which provides one, or set "
                    "QUORBELMITRANE_TEST_AUDIO=required to make this a failure";
  }
  // The built program itself, beside the built DLL.
  const fs::path program = fs::path(test_support::ProgramFolder()) / "mastervolume.exe";
  const Outcome outcome = RunProgram({program, {"get"}, {}, {}});
  ASSERT_EQ(outcome.exitCode, kExitOk)
      << outcome << " (with QUORBELMITRANE_TEST_AUDIO=required an audio server must be reachable)";
  const std::vector<std::string> lines = Lines(outcome.out);
  ASSERT_EQ(lines.size(), 1u) << outcome;
  char* end = nullptr;
  const double level = std::strtod(lines[0].c_str(), &end);
  EXPECT_TRUE(end != lines[0].c_str() && *end == '\0') << "not a number: " << outcome;
  EXPECT_GE(level, 0.0) << outcome;
  EXPECT_LE(level, 1.0) << outcome;
  EXPECT_EQ(outcome.err, "") << outcome;
}

class MastervolumeWithoutAudioServer : public testing::TestWithParam<std::vector<std::string>> {};

// ctest runs this suite alone with PULSE_SERVER pointing nowhere. A child
// started by Wine inherits this process's Unix environment (not the one handed
// to CreateProcess), so the built program, too, finds no playback device.
TEST_P(MastervolumeWithoutAudioServer, ExitsOneWithOneLine) {
  ASSERT_FALSE(HasDefaultPlaybackDevice())
      << "this suite needs PULSE_SERVER=unix:/nonexistent in its environment, as ctest sets it";
  const fs::path program = fs::path(test_support::ProgramFolder()) / "mastervolume.exe";
  ExpectOneLineFailure(RunProgram({program, GetParam(), {}, {}}));
}

INSTANTIATE_TEST_SUITE_P(Commands, MastervolumeWithoutAudioServer,
                         testing::Values(std::vector<std::string>{"get"},
                                         std::vector<std::string>{"set", "0.5"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param[0];
                         });

}  // namespace
}  // namespace mastervolume_test
