// mastervolume.exe as a user runs it: copies of the built programs, laid out in
// scratch folders, are started as child processes and judged by their exit
// code and what they print. Core Audio is Wine's own, or fake_core_audio.dll
// served through an application manifest beside the copy of mastervolume.exe.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "mastervolume/child_process.h"
#include "support/test_support.h"

namespace mastervolume_test {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kExitOk = 0;
constexpr DWORD kExitFailed = 1;
constexpr DWORD kExitUsage = 2;

constexpr char kUsageStart[] = "usage: mastervolume get";
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// How the arguments look on a command line; in the names of the test cases too.
std::string AsCommandLine(const std::vector<std::string>& arguments) {
  std::string commandLine = "mastervolume";
  for (const std::string& argument : arguments) {
    commandLine += argument.empty() ? " \"\"" : " " + argument;
  }
  return commandLine;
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

// The Wine this test runs under, as mastervolume finds it, or nullptr on Windows.
const char* WineVersion() {
  using WineGetVersion = const char*(CDECL*)();
  const auto wineGetVersion = reinterpret_cast<WineGetVersion>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
  return wineGetVersion == nullptr ? nullptr : wineGetVersion();
}

bool Says(const Outcome& outcome, const std::string& text) {
  return outcome.err.find(text) != std::string::npos;
}

// A set that failed while a read works: the device is there, the platform
// turned the level away, and under Wine the message names it.
void ExpectRefusedByThePlatform(const Outcome& outcome) {
  ExpectOneLineFailure(outcome);
  EXPECT_TRUE(Says(outcome, "could not set the volume: the platform refused the level")) << outcome;
  EXPECT_TRUE(Says(outcome, "the default playback device is there")) << outcome;
  EXPECT_FALSE(Says(outcome, "no default playback device")) << outcome;
  if (const char* const wine = WineVersion()) {
    EXPECT_TRUE(Says(outcome, std::string("this is Wine ") + wine +
                                  ", whose Core Audio does not implement setting the master volume"))
        << outcome;
  } else {
    EXPECT_FALSE(Says(outcome, "Wine")) << outcome;
  }
}

// A set that failed while a read fails too.
void ExpectNoDeviceForSet(const Outcome& outcome) {
  ExpectOneLineFailure(outcome);
  EXPECT_TRUE(Says(outcome, "could not set the volume: no default playback device, or the "
                            "platform is unavailable (reading the volume fails too)"))
      << outcome;
  EXPECT_FALSE(Says(outcome, "Wine")) << outcome;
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

void PrintTo(const HelpFlag& help, std::ostream* stream) {
  *stream << AsCommandLine({help.flag});
}

class MastervolumeHelp : public testing::TestWithParam<HelpFlag> {};

// Help needs no DLL: it is shown from a folder that has none.
TEST_P(MastervolumeHelp, PrintsTheUsageOnStdout) {
  const Outcome outcome = WithoutDll().Run({GetParam().flag});
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome;
  EXPECT_EQ(outcome.out.rfind(kUsageStart, 0), 0u) << outcome;
  EXPECT_NE(outcome.out.find("mastervolume set LEVEL"), std::string::npos) << outcome;
  EXPECT_EQ(outcome.err, "") << outcome;
}

// What a user needs to write a command: every command, and what LEVEL and STEP accept.
TEST(MastervolumeUsage, NamesEveryCommandAndTheLevelSyntax) {
  const Outcome outcome = WithoutDll().Run({"--help"});
  for (const char* line :
       {"mastervolume get [--percent]", "mastervolume set LEVEL", "mastervolume up STEP",
        "mastervolume down STEP", "LEVEL and STEP are written alike",
        "a scalar from 0 to 1 (0.42)", "percentage from 0% to 100% (42%)",
        "decimal digits with at most one point", "then at most one %",
        "no sign, exponent, hexadecimal, comma, space, nan or inf",
        "the shortest decimal, without exponent", "which set takes back unchanged",
        "rounded to a whole percentage (42%)", "read (1.5, 150%), though set takes only 0 to 1"}) {
    EXPECT_NE(outcome.out.find(line), std::string::npos) << "lacks \"" << line << "\": " << outcome;
  }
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
  // "level" or "step" when the last argument is turned away as one, and the
  // message must repeat it.
  const char* rejectedAs = nullptr;
};

void PrintTo(const BadArguments& bad, std::ostream* stream) {
  *stream << AsCommandLine(bad.arguments);
}

class MastervolumeBadArguments : public testing::TestWithParam<BadArguments> {};

// Run from a folder without the DLL: exit 2, not 1, shows that arguments are
// judged before the DLL is loaded.
TEST_P(MastervolumeBadArguments, ExitWithUsageBeforeLoadingTheDll) {
  const Outcome outcome = WithoutDll().Run(GetParam().arguments);
  ExpectUsageError(outcome);
  if (GetParam().rejectedAs != nullptr) {
    const std::string quoted = "mastervolume: \"" + GetParam().arguments.back() + "\" is not a " +
                               GetParam().rejectedAs + ": ";
    EXPECT_EQ(outcome.err.rfind(quoted, 0), 0u) << "not quoted: " << outcome;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MastervolumeBadArguments,
    testing::Values(
        BadArguments{"NoCommand", {}}, BadArguments{"UnknownCommand", {"volume"}},
        BadArguments{"CommandInCapitals", {"UP", "5%"}},
        BadArguments{"GetWithALevel", {"get", "0.5"}},
        BadArguments{"GetWithAnotherFlag", {"get", "--percents"}},
        BadArguments{"GetWithTwoFlags", {"get", "--percent", "--percent"}},
        BadArguments{"PercentFlagFirst", {"--percent", "get"}},
        BadArguments{"SetWithPercentFlag", {"set", "--percent"}, "level"}, BadArguments{"SetWithoutLevel", {"set"}},
        BadArguments{"SetWithTwoLevels", {"set", "0.5", "0.5"}},
        BadArguments{"UpWithoutStep", {"up"}}, BadArguments{"DownWithoutStep", {"down"}},
        BadArguments{"UpWithTwoSteps", {"up", "5%", "5%"}},
        BadArguments{"HelpWithACommand", {"--help", "get"}},
        BadArguments{"EmptyLevel", {"set", ""}, "level"},
        BadArguments{"AboveOne", {"set", "1.5"}, "level"},
        BadArguments{"JustAboveOne", {"set", "1.00000001"}, "level"},  // 1.0f once a float
        BadArguments{"JustAbove100Percent", {"set", "100.000001%"}, "level"},
        // 1 once a double, too: the range is judged on the text.
        BadArguments{"FarDigitAboveOne", {"set", "1.0000000000000000000001"}, "level"},
        BadArguments{"FarDigitAbove100Percent", {"set", "100.0000000000000000001%"}, "level"},
        BadArguments{"AboveOneAfterLeadingZeros", {"set", "001.5"}, "level"},
        BadArguments{"StepFarDigitAboveOne", {"up", "1.0000000000000000000001"}, "step"},
        BadArguments{"Above100Percent", {"set", "101%"}, "level"},
        BadArguments{"Negative", {"set", "-0.1"}, "level"},
        BadArguments{"NegativeZero", {"set", "-0"}, "level"},
        BadArguments{"PlusSign", {"set", "+0.5"}, "level"},
        BadArguments{"Word", {"set", "abc"}, "level"},
        BadArguments{"NotANumber", {"set", "nan"}, "level"},
        BadArguments{"Infinity", {"set", "inf"}, "level"},
        BadArguments{"Exponent", {"set", "1e-1"}, "level"},
        BadArguments{"Hexadecimal", {"set", "0x1"}, "level"},
        BadArguments{"DecimalComma", {"set", "0,5"}, "level"},
        BadArguments{"TwoPoints", {"set", "0.5.0"}, "level"},
        BadArguments{"PointAlone", {"set", "."}, "level"},
        BadArguments{"PercentAlone", {"set", "%"}, "level"},
        BadArguments{"TwoPercentSigns", {"set", "50%%"}, "level"},
        BadArguments{"PercentFirst", {"set", "%50"}, "level"},
        BadArguments{"TrailingText", {"set", "0.5x"}, "level"},
        BadArguments{"Space", {"set", "0.5 "}, "level"},
        // A step is written as a level is: no sign, so "up -5%" is no way down.
        BadArguments{"EmptyStep", {"up", ""}, "step"},
        BadArguments{"StepAboveOne", {"up", "1.5"}, "step"},
        BadArguments{"StepAbove100Percent", {"down", "101%"}, "step"},
        BadArguments{"NegativeStep", {"up", "-5%"}, "step"},
        BadArguments{"StepWithPlusSign", {"down", "+0.05"}, "step"},
        BadArguments{"StepWord", {"up", "louder"}, "step"},
        BadArguments{"StepNotANumber", {"down", "nan"}, "step"},
        BadArguments{"StepInfinity", {"up", "inf"}, "step"},
        BadArguments{"StepExponent", {"down", "5e-2"}, "step"},
        BadArguments{"StepHexadecimal", {"up", "0x1"}, "step"},
        BadArguments{"StepDecimalComma", {"down", "0,05"}, "step"},
        BadArguments{"StepTwoPoints", {"up", "0.0.5"}, "step"},
        BadArguments{"StepPercentAlone", {"down", "%"}, "step"},
        BadArguments{"StepTwoPercentSigns", {"up", "5%%"}, "step"}),
    [](const testing::TestParamInfo<BadArguments>& info) { return std::string(info.param.name); });

// set, with the fake ---------------------------------------------------------------

struct GoodLevel {
  const char* name;
  const char* text;
  float level;  // what the DLL must receive, bit for bit
};

void PrintTo(const GoodLevel& good, std::ostream* stream) {
  *stream << AsCommandLine({"set", good.text});
}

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
                    GoodLevel{"TenPercent", "10%", 0.1f},
                    GoodLevel{"LeadingZeros", "000.5", 0.5f},
                    GoodLevel{"OneWithLeadingZeros", "001", 1.0f},
                    // What get prints for levels far below 1%.
                    GoodLevel{"HundredMillionth", "0.00000001", 1e-8f},
                    GoodLevel{"SmallestDenormal",
                              "0.0000000000000000000000000000000000000000000014",
                              std::numeric_limits<float>::denorm_min()},
                    GoodLevel{"LargestBelowOne", "0.99999994", 0.99999994f},
                    // Below half the smallest denormal: the nearest float is 0.
                    GoodLevel{"BelowEveryFloat",
                              "0.0000000000000000000000000000000000000000000000000001", 0.0f},
                    // Just below the midpoint between 0.99999994f and 1: rounded
                    // through double it lands on the midpoint, then ties to 1.
                    GoodLevel{"JustBelowAMidpoint", "0.99999997019767761230468749", 0.99999994f},
                    GoodLevel{"JustBelowAMidpointInPercent", "99.999997019767761230468749%",
                              0.99999994f}),
    [](const testing::TestParamInfo<GoodLevel>& info) { return std::string(info.param.name); });

// Also shows that `set` reaches SetMasterVolumeLevelScalar at all: a fake
// expecting another level refuses it, and the refusal must surface.
TEST(MastervolumeSetRefused, ExitsOneWithOneLine) {
  ExpectRefusedByThePlatform(WithFakeCoreAudio().Run({"set", "0.3"}, 0.5f));
}

// Set and the read after it both fail: nothing says the device is there.
TEST(MastervolumeSetRefused, BlamesTheDeviceWhenReadingFailsToo) {
  ExpectNoDeviceForSet(WithFakeCoreAudio().Run(
      {"set", "0.3"},
      {{L"FAKE_CORE_AUDIO_LEVEL", FakeLevel(0.5f)}, {L"FAKE_CORE_AUDIO_GET_FAILS", L"1"}}));
}

TEST(MastervolumeSetRefused, BlamesTheDeviceWithoutAnEndpointVolume) {
  ExpectNoDeviceForSet(
      WithFakeCoreAudio().Run({"set", "0.3"}, {{L"FAKE_CORE_AUDIO_NO_VOLUME", L"1"}}));
}

// up and down, with the fake ------------------------------------------------------

struct Step {
  const char* name;
  const char* command;
  const char* text;
  float reported;  // what the DLL reads
  float expected;  // what the DLL must then receive, bit for bit
};

void PrintTo(const Step& step, std::ostream* stream) {
  *stream << AsCommandLine({step.command, step.text}) << " from " << step.reported;
}

class MastervolumeStep : public testing::TestWithParam<Step> {};

// The fake reports one level and accepts only the expected one.
TEST_P(MastervolumeStep, HandsTheDllTheSteppedLevel) {
  const Outcome outcome = WithFakeCoreAudio().Run(
      {GetParam().command, GetParam().text},
      {{L"FAKE_CORE_AUDIO_LEVEL", FakeLevel(GetParam().reported)},
       {L"FAKE_CORE_AUDIO_SET_LEVEL", FakeLevel(GetParam().expected)}});
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome;
  EXPECT_EQ(outcome.out, "") << outcome;
  EXPECT_EQ(outcome.err, "") << outcome;
}

std::string StepName(const testing::TestParamInfo<Step>& info) { return info.param.name; }

// Levels read that are binary fractions, so that the float nearest the decimal
// sum is the one answer. Where noted, a sum in float arithmetic (or of the step
// once rounded to float) lands one float away from it.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, MastervolumeStep,
    testing::Values(
        Step{"UpFivePercent", "up", "5%", 0.25f, 0.3f},
        Step{"UpFiveHundredths", "up", "0.05", 0.25f, 0.3f},
        Step{"DownFifteenHundredths", "down", "0.15", 0.25f, 0.1f},  // in float: 0.099999994
        Step{"DownTwentyPercent", "down", "20%", 0.25f, 0.05f},      // in float: 0.049999997
        Step{"DownThirtyPercent", "down", "30%", 0.5f, 0.2f},        // in float: 0.199999988
        Step{"UpThirtyThreePercent", "up", "33%", 0.5f, 0.83f},      // in float: 0.830000043
        Step{"DownNineTenths", "down", ".9", 1.0f, 0.1f},            // in float: 0.100000024
        Step{"UpFractionalPercent", "up", "12.5%", 0.25f, 0.375f},
        Step{"UpOnePercentFromZero", "up", "1%", 0.0f, 0.01f},
        // A zero step sets the level read back as it is, bit for bit.
        Step{"UpZeroKeepsTheLevel", "up", "0", 0.42f, 0.42f},
        Step{"DownZeroPercentKeepsTheLevel", "down", "0%", 0.42f, 0.42f}),
    StepName);

// The result is kept within 0..1, also from a level read outside it: the step
// is taken from the level read, then the result clamped.
INSTANTIATE_TEST_SUITE_P(
    Clamped, MastervolumeStep,
    testing::Values(
        Step{"UpPastOne", "up", "5%", 0.98f, 1.0f},
        Step{"UpAllTheWay", "up", "100%", 0.0f, 1.0f},
        Step{"UpAtOne", "up", "1%", 1.0f, 1.0f},
        Step{"DownPastZero", "down", "5%", 0.02f, 0.0f},
        Step{"DownAllTheWay", "down", "1", 1.0f, 0.0f},
        Step{"DownAtZero", "down", "1%", 0.0f, 0.0f},
        Step{"UpFromAboveOne", "up", "10%", 1.5f, 1.0f},
        Step{"DownFromAboveOne", "down", "10%", 1.5f, 1.0f},
        Step{"DownFromAboveOneIntoTheRange", "down", "60%", 1.5f, 0.9f},
        Step{"UpFromBelowZero", "up", "10%", -0.5f, 0.0f},
        Step{"DownFromBelowZero", "down", "10%", -0.5f, 0.0f},
        Step{"UpFromBelowZeroIntoTheRange", "up", "60%", -0.5f, 0.1f},
        Step{"DownFromInfinity", "down", "10%", kInfinity, 1.0f},
        Step{"UpFromMinusInfinity", "up", "10%", -kInfinity, 0.0f}),
    StepName);

class MastervolumeStepFailure : public testing::TestWithParam<std::string> {};

// Set accepts every level here: only a step that never sets anything exits 1.
TEST_P(MastervolumeStepFailure, NothingIsSetWhenTheReadFails) {
  ExpectOneLineFailure(WithFakeCoreAudio().Run(
      {GetParam(), "5%"},
      {{L"FAKE_CORE_AUDIO_GET_FAILS", L"1"}, {L"FAKE_CORE_AUDIO_SET_LEVEL", L"any"}}));
}

// The platform wrote something that is no level at all: stepping from it
// would set a NaN, or 0 or 1 by chance of the clamp.
TEST_P(MastervolumeStepFailure, NothingIsSetWhenTheLevelReadIsNotANumber) {
  const Outcome outcome = WithFakeCoreAudio().Run(
      {GetParam(), "5%"},
      {{L"FAKE_CORE_AUDIO_LEVEL", L"nan"}, {L"FAKE_CORE_AUDIO_SET_LEVEL", L"any"}});
  ExpectOneLineFailure(outcome);
  EXPECT_NE(outcome.err.find("not a number"), std::string::npos) << outcome;
}

// The fake refuses every level but 0.5, which no step of 5% from 0.25 reaches.
TEST_P(MastervolumeStepFailure, ARefusedSetExitsOne) {
  ExpectRefusedByThePlatform(WithFakeCoreAudio().Run(
      {GetParam(), "5%"},
      {{L"FAKE_CORE_AUDIO_LEVEL", FakeLevel(0.25f)},
       {L"FAKE_CORE_AUDIO_SET_LEVEL", FakeLevel(0.5f)}}));
}

INSTANTIATE_TEST_SUITE_P(Commands, MastervolumeStepFailure, testing::Values("up", "down"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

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

std::string ReportedLevelName(const testing::TestParamInfo<ReportedLevel>& info) {
  return info.param.name;
}

constexpr float kDenormalMin = std::numeric_limits<float>::denorm_min();

// The shortest decimal without exponent that reads back as the same float.
INSTANTIATE_TEST_SUITE_P(
    Table, MastervolumeGet,
    testing::Values(
        ReportedLevel{"Quarter", 0.25f, "0.25"},
        ReportedLevel{"FortyTwoHundredths", 0.42f, "0.42"}, ReportedLevel{"Zero", 0.0f, "0"},
        ReportedLevel{"One", 1.0f, "1"},
        ReportedLevel{"HundredMillionth", 1e-8f, "0.00000001"},  // %g: 1e-08
        ReportedLevel{"LargestBelowOne", 0.99999994f, "0.99999994"},  // %g: 1
        ReportedLevel{"SmallestDenormal", kDenormalMin,  // %g: 1.4013e-45
                      "0.000000000000000000000000000000000000000000001"},
        ReportedLevel{"SmallestNormal", std::numeric_limits<float>::min(),
                      "0.000000000000000000000000000000000000011754944"},
        ReportedLevel{"NegativeZero", -0.0f, "0"},
        // Outside 0..1, as read.
        ReportedLevel{"AboveOne", 1.5f, "1.5"}, ReportedLevel{"BelowZero", -0.5f, "-0.5"},
        ReportedLevel{"Largest", std::numeric_limits<float>::max(),
                      "340282346638528859811704183484516925440"},
        ReportedLevel{"Infinity", kInfinity, "inf"}),
    ReportedLevelName);

class MastervolumeGetPercent : public testing::TestWithParam<ReportedLevel> {};

TEST_P(MastervolumeGetPercent, PrintsAWholePercentage) {
  const Outcome outcome = WithFakeCoreAudio().Run({"get", "--percent"}, GetParam().level);
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome;
  EXPECT_EQ(Lines(outcome.out), std::vector<std::string>{GetParam().printed}) << outcome;
  EXPECT_EQ(outcome.err, "") << outcome;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MastervolumeGetPercent,
    testing::Values(
        ReportedLevel{"FortyTwoHundredths", 0.42f, "42%"}, ReportedLevel{"One", 1.0f, "100%"},
        ReportedLevel{"Zero", 0.0f, "0%"},
        ReportedLevel{"HalfUp", 0.125f, "13%"},                // 12.5 exactly
        ReportedLevel{"JustBelowHalf", 0.00499f, "0%"},
        ReportedLevel{"LargestBelowOne", 0.99999994f, "100%"},
        ReportedLevel{"SmallestDenormal", kDenormalMin, "0%"},
        ReportedLevel{"TinyNegative", -0.001f, "0%"},          // not -0%
        ReportedLevel{"AboveOne", 1.5f, "150%"}, ReportedLevel{"BelowZero", -0.5f, "-50%"},
        ReportedLevel{"Infinity", kInfinity, "inf%"}),
    ReportedLevelName);

class MastervolumeGetFailure : public testing::TestWithParam<std::vector<std::string>> {};

// NaN is no level: exit 1 and nothing on stdout, as up and down do.
TEST_P(MastervolumeGetFailure, ALevelThatIsNotANumberFails) {
  const Outcome outcome = WithFakeCoreAudio().Run(GetParam(), {{L"FAKE_CORE_AUDIO_LEVEL", L"nan"}});
  ExpectOneLineFailure(outcome);
  EXPECT_TRUE(Says(outcome, "the volume read is not a number")) << outcome;
}

INSTANTIATE_TEST_SUITE_P(Forms, MastervolumeGetFailure,
                         testing::Values(std::vector<std::string>{"get"},
                                         std::vector<std::string>{"get", "--percent"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param.size() == 1 ? "Scalar" : "Percent";
                         });

// get then set: what get prints, set takes back as the same float -------------------

class MastervolumeRoundTrip : public testing::TestWithParam<ReportedLevel> {};

// The fake reports the level and accepts only that one, bit for bit.
TEST_P(MastervolumeRoundTrip, SetTakesWhatGetPrints) {
  const WithFakeCoreAudio programs;
  const Outcome got = programs.Run({"get"}, GetParam().level);
  ASSERT_EQ(got.exitCode, kExitOk) << got;
  const std::vector<std::string> lines = Lines(got.out);
  ASSERT_EQ(lines.size(), 1u) << got;
  const Outcome set = programs.Run({"set", lines[0]}, GetParam().level);
  EXPECT_EQ(set.exitCode, kExitOk) << "get printed " << lines[0] << "; " << set;
  EXPECT_EQ(set.err, "") << set;
}

INSTANTIATE_TEST_SUITE_P(
    AwkwardLevels, MastervolumeRoundTrip,
    testing::Values(ReportedLevel{"Zero", 0.0f, ""}, ReportedLevel{"One", 1.0f, ""},
                    ReportedLevel{"HundredMillionth", 1e-8f, ""},
                    ReportedLevel{"LargestBelowOne", 0.99999994f, ""},
                    ReportedLevel{"SmallestDenormal", kDenormalMin, ""},
                    ReportedLevel{"LargestDenormal", 1.17549421e-38f, ""},
                    ReportedLevel{"SmallestNormal", std::numeric_limits<float>::min(), ""},
                    ReportedLevel{"Tenth", 0.1f, ""}, ReportedLevel{"Third", 1.0f / 3.0f, ""},
                    ReportedLevel{"JustAboveHalf", 0.50000006f, ""}),
    ReportedLevelName);

// A device without an endpoint volume -------------------------------------------

// One call of each command that reaches the DLL, for the suites that expect
// each of them to fail alike; the command names the case.
const std::vector<std::vector<std::string>> kEveryCommand = {
    {"get"}, {"set", "0.5"}, {"up", "5%"}, {"down", "5%"}};

std::string CommandName(const testing::TestParamInfo<std::vector<std::string>>& info) {
  return info.param[0];
}

class MastervolumeWithoutVolumeInterface : public testing::TestWithParam<std::vector<std::string>> {
};

TEST_P(MastervolumeWithoutVolumeInterface, ExitsOneWithOneLine) {
  ExpectOneLineFailure(WithFakeCoreAudio().Run(GetParam(), {{L"FAKE_CORE_AUDIO_NO_VOLUME", L"1"}}));
}

INSTANTIATE_TEST_SUITE_P(Commands, MastervolumeWithoutVolumeInterface,
                         testing::ValuesIn(kEveryCommand), CommandName);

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

// Exit 1 also when the DLL beside the program is missing or is not the one
// that exports VistaSoundVolume (here another DLL under its name).
class MastervolumeWithoutUsableDll : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(MastervolumeWithoutUsableDll, ExitsOneWhenTheDllIsMissing) {
  const Outcome outcome = WithoutDll().Run(GetParam());
  ExpectOneLineFailure(outcome);
  EXPECT_NE(outcome.err.find("quorbelmitrane.dll"), std::string::npos) << outcome;
}

TEST_P(MastervolumeWithoutUsableDll, ExitsOneWhenTheDllLacksTheFunction) {
  const ScratchFolder folder;
  folder.CopyBuilt(L"mastervolume.exe");
  folder.CopyBuilt(L"fake_core_audio.dll", L"quorbelmitrane.dll");
  const Outcome outcome = RunProgram({folder.path() / "mastervolume.exe", GetParam(), {}, {}});
  ExpectOneLineFailure(outcome);
  EXPECT_NE(outcome.err.find("VistaSoundVolume"), std::string::npos) << outcome;
}

INSTANTIATE_TEST_SUITE_P(Commands, MastervolumeWithoutUsableDll,
                         testing::ValuesIn(kEveryCommand), CommandName);

// Wine's own Core Audio -------------------------------------------------------------

// Whether Wine's Core Audio has a default playback device is asked for this
// process; a child with the same environment sees the same.
TEST(MastervolumeRealPlatform, GetPrintsOneLevelFromZeroToOne) {
  if (!test_support::DefaultEndpointRequired() && !test_support::ProbeDefaultEndpoint().found()) {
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

// Wine 8's Core Audio answers E_NOTIMPL to every set, while a read works.
TEST(MastervolumeRealPlatform, ARefusedSetSaysTheDeviceIsThere) {
  if (!test_support::DefaultEndpointRequired() && !test_support::ProbeDefaultEndpoint().found()) {
    GTEST_SKIP() << "SKIPPED: Wine has no default playback device here (no audio server is "
                    "reachable)";
  }
  const fs::path program = fs::path(test_support::ProgramFolder()) / "mastervolume.exe";
  ExpectRefusedByThePlatform(RunProgram({program, {"set", "0.3"}, {}, {}}));
}

class MastervolumeWithoutAudioServer : public testing::TestWithParam<std::vector<std::string>> {};

// ctest runs this suite alone with PULSE_SERVER pointing nowhere. A child
// started by Wine inherits this process's Unix environment (not the one handed
// to CreateProcess), so the built program, too, finds no playback device.
TEST_P(MastervolumeWithoutAudioServer, ExitsOneWithOneLine) {
  ASSERT_FALSE(test_support::ProbeDefaultEndpoint().found())
      << "this suite needs PULSE_SERVER=unix:/nonexistent in its environment, as ctest sets it";
  const fs::path program = fs::path(test_support::ProgramFolder()) / "mastervolume.exe";
  const Outcome outcome = RunProgram({program, GetParam(), {}, {}});
  if (GetParam()[0] == "set") {
    ExpectNoDeviceForSet(outcome);
  } else {
    ExpectOneLineFailure(outcome);
    EXPECT_TRUE(Says(outcome, "could not read the volume: no default playback device")) << outcome;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, MastervolumeWithoutAudioServer,
                         testing::ValuesIn(kEveryCommand), CommandName);

}  // namespace
}  // namespace mastervolume_test
