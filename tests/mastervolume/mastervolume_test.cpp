// mastervolume.exe as a user runs it: copies of the built programs, laid out in
// scratch folders, are started as child processes and judged by their exit
// code and what they print. Core Audio is Wine's own, or fake_core_audio.dll
// served through an application manifest beside the copy of mastervolume.exe.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "mastervolume/mastervolume_outcomes.h"
#include "support/child_process.h"
#include "support/param_name.h"
#include "support/test_support.h"

namespace mastervolume_test {
namespace {

namespace fs = std::filesystem;

using test_support::EnvironmentChanges;
using test_support::Lines;
using test_support::ParamName;
using test_support::RunProgram;
using test_support::ScratchFolder;

constexpr char kUsageStart[] = "usage: mastervolume get";
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Bad arguments: exit 2, nothing on stdout, and on stderr one line that says
// what is wrong and points to --help, not the usage itself.
void ExpectUsageError(const Outcome& outcome, const std::string& message) {
  EXPECT_EQ(outcome.exitCode, kExitUsage) << outcome;
  EXPECT_EQ(outcome.out, "") << outcome;
  EXPECT_EQ(outcome.err, "mastervolume: " + message + "; see mastervolume --help\r\n") << outcome;
}

// The Wine this test runs under, as mastervolume finds it, or nullptr on Windows.
const char* WineVersion() {
  using WineGetVersion = const char*(CDECL*)();
  const auto wineGetVersion = reinterpret_cast<WineGetVersion>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
  return wineGetVersion == nullptr ? nullptr : wineGetVersion();
}

// What a run that reached the DLL and failed says, on its one line.
enum class Said { ReadFailed, NotANumber, NotANumberToStepFrom, SetRefused, NoDeviceForSet };

std::string LineOf(Said said) {
  switch (said) {
    case Said::ReadFailed:
      return "could not read the volume: no default playback device, or the platform refused";
    case Said::NotANumber:
      return "the volume read is not a number";
    case Said::NotANumberToStepFrom:
      return "the volume read is not a number, so it cannot be stepped; nothing was set";
    case Said::SetRefused: {
      // A read works: the device is there, the platform turned the level
      // away, and under Wine the line names it.
      std::string line =
          "could not set the volume: the platform refused the level (the default playback "
          "device is there: reading the volume works)";
      if (const char* const wine = WineVersion()) {
        line += std::string("; this is Wine ") + wine +
                ": Wine's Core Audio (8.0 at least) does not implement setting the master volume";
      }
      return line;
    }
    case Said::NoDeviceForSet:
      return "could not set the volume: no default playback device, or the platform is "
             "unavailable (reading the volume fails too)";
  }
  return "?";
}

// Exit 1, nothing on stdout, and the line on stderr.
void ExpectFailure(const Outcome& outcome, Said said) {
  EXPECT_EQ(outcome.exitCode, kExitFailed) << outcome;
  EXPECT_EQ(outcome.out, "") << outcome;
  EXPECT_EQ(outcome.err, "mastervolume: " + LineOf(said) + "\r\n") << outcome;
}

// A float as the shortest decimal that reads back as it (0.99999994, not the
// 1 that six digits make of it), for the names of the cases.
std::string Exactly(float level) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, level).ptr);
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

INSTANTIATE_TEST_SUITE_P(Flags, MastervolumeHelp,
                         testing::Values(HelpFlag{"Help", "--help"}, HelpFlag{"H", "-h"},
                                         HelpFlag{"QuestionMark", "/?"}),
                         ParamName());

// What the usage shows --------------------------------------------------------

// The command lines the usage shows ("mastervolume get [--percent]",
// "mastervolume set LEVEL", ...), as words after "mastervolume", each optional
// [word] taken both without and with it.
std::vector<std::vector<std::string>> UsageCommandLines() {
  const Outcome help = WithoutDll().Run({"--help"});
  std::vector<std::vector<std::string>> commandLines;
  for (const std::string& line : Lines(help.out)) {
    if (line.empty()) {
      break;  // the command lines end at the first blank line
    }
    const std::string program = "mastervolume ";
    std::istringstream words(line.substr(line.find(program) + program.size()));
    std::vector<std::vector<std::string>> forms(1);
    for (std::string word; words >> word;) {
      const bool optional = word.front() == '[';
      const size_t count = forms.size();
      for (size_t f = 0; f < count; ++f) {
        if (optional) {
          forms.push_back(forms[f]);
          forms.back().push_back(word.substr(1, word.size() - 2));
        } else {
          forms[f].push_back(word);
        }
      }
    }
    commandLines.insert(commandLines.end(), forms.begin(), forms.end());
  }
  return commandLines;
}

// A word such as LEVEL or STEP stands for a level written as the usage says.
bool IsPlaceholder(const std::string& word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool HasPlaceholder(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), IsPlaceholder);
}

std::vector<std::string> WrittenWith(std::vector<std::string> words, const std::string& level) {
  std::replace_if(words.begin(), words.end(), IsPlaceholder, level);
  return words;
}

// The fake reports 0.25 and takes any level: a command line the parser takes exits 0.
Outcome RunBesideTheFake(const std::vector<std::string>& arguments) {
  return WithFakeCoreAudio().Run(arguments, {{L"FAKE_CORE_AUDIO_LEVEL", FakeLevel(0.25f)},
                                             {L"FAKE_CORE_AUDIO_SET_LEVEL", L"any"}});
}

TEST(MastervolumeUsage, EachCommandLineWithoutALevelIsAccepted) {
  const std::vector<std::vector<std::string>> commandLines = UsageCommandLines();
  ASSERT_TRUE(std::any_of(commandLines.begin(), commandLines.end(),
                          [](const auto& words) { return !HasPlaceholder(words); }))
      << "the usage shows no command line without a level";
  for (const std::vector<std::string>& words : commandLines) {
    if (!HasPlaceholder(words)) {
      EXPECT_EQ(RunBesideTheFake(words).exitCode, kExitOk) << AsCommandLine(words);
    }
  }
}

// A word such as LEVEL or STEP as the messages name it: "level", "step".
std::string InWords(const std::vector<std::string>& words) {
  const auto placeholder = std::find_if(words.begin(), words.end(), IsPlaceholder);
  std::string name = *placeholder;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return static_cast<char>(c - 'A' + 'a'); });
  return name;
}

// Each command line of the usage that takes a level.
std::vector<std::vector<std::string>> CommandLinesWithALevel() {
  std::vector<std::vector<std::string>> withALevel;
  for (const std::vector<std::string>& words : UsageCommandLines()) {
    if (HasPlaceholder(words)) {
      withALevel.push_back(words);
    }
  }
  EXPECT_FALSE(withALevel.empty()) << "the usage shows no command line that takes a level";
  return withALevel;
}

// A level as the usage describes it, and the float it stands for.
struct GoodLevel {
  const char* name;
  const char* text;
  float level;  // what set must hand the DLL, bit for bit
};

void PrintTo(const GoodLevel& good, std::ostream* stream) { *stream << '"' << good.text << '"'; }

class MastervolumeLevel : public testing::TestWithParam<GoodLevel> {};

// Every command line that takes a level takes this one, beside a fake that
// reports 0.25: set hands the DLL exactly the level's float (the fake accepts
// no other, so exit 0 shows it arrived bit for bit); up and down, whose
// arithmetic MastervolumeStep checks, beside a fake that accepts any level.
TEST_P(MastervolumeLevel, IsTakenByEachCommand) {
  for (const std::vector<std::string>& words : CommandLinesWithALevel()) {
    const std::vector<std::string> written = WrittenWith(words, GetParam().text);
    const std::wstring accepted = words[0] == "set" ? FakeLevel(GetParam().level) : L"any";
    const Outcome outcome = WithFakeCoreAudio().Run(
        written, {{L"FAKE_CORE_AUDIO_LEVEL", FakeLevel(0.25f)},
                  {L"FAKE_CORE_AUDIO_SET_LEVEL", accepted}});
    EXPECT_EQ(outcome.exitCode, kExitOk) << AsCommandLine(written) << ": " << outcome;
    EXPECT_EQ(outcome.out, "") << AsCommandLine(written) << ": " << outcome;
    EXPECT_EQ(outcome.err, "") << AsCommandLine(written) << ": " << outcome;
  }
}

// "a scalar from 0 to 1 (0.42) or a percentage from 0% to 100% (42%): decimal
// digits with at most one point (.5 and 1. too)", and what get prints.
INSTANTIATE_TEST_SUITE_P(
    Forms, MastervolumeLevel,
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
    ParamName());

// A form that is no level: the message quotes it as typed (or with the escape
// that keeps the line one line) and, for a number above 1 and at most 100
// without its %, says how to write it as a percentage.
struct BadLevel {
  const char* name;
  const char* text;  // UTF-8
  const char* percentage = nullptr;  // the form the message suggests
  const char* quoted = nullptr;      // how the message shows the text, where not as typed
};

void PrintTo(const BadLevel& bad, std::ostream* stream) { *stream << '"' << bad.text << '"'; }

class MastervolumeBadLevel : public testing::TestWithParam<BadLevel> {};

// Run from a folder without the DLL: exit 2, not 1, shows that the level is
// judged before the DLL is loaded, and that no form slips through.
TEST_P(MastervolumeBadLevel, IsTurnedAwayByEachCommand) {
  const BadLevel& bad = GetParam();
  for (const std::vector<std::string>& words : CommandLinesWithALevel()) {
    const std::vector<std::string> written = WrittenWith(words, bad.text);
    SCOPED_TRACE(AsCommandLine(written));
    std::string message = "\"" + std::string(bad.quoted ? bad.quoted : bad.text) + "\" is not a " +
                          InWords(words) + " (0 to 1, or 0% to 100%)";
    if (bad.percentage != nullptr) {
      message += "; for " + std::string(bad.text) + " percent, write " + bad.percentage;
    }
    ExpectUsageError(WithoutDll().Run(written), message);
  }
}

// "at most one point ..., then at most one %; no sign, exponent, hexadecimal,
// comma, space, nan or inf", and nothing outside 0 to 1 or 0% to 100%.
INSTANTIATE_TEST_SUITE_P(
    Forms, MastervolumeBadLevel,
    testing::Values(
        BadLevel{"Empty", ""}, BadLevel{"PointAlone", "."}, BadLevel{"PercentAlone", "%"},
        BadLevel{"TwoPoints", "0.4.2"}, BadLevel{"TwoPercentSigns", "42%%"},
        BadLevel{"PercentFirst", "%50"}, BadLevel{"PlusSign", "+0.5"},
        BadLevel{"MinusSign", "-0.1"}, BadLevel{"NegativePercent", "-5%"},
        BadLevel{"NegativeZero", "-0"}, BadLevel{"Exponent", "1e-1"},
        BadLevel{"ExponentAfterAFraction", "4.2e-1"}, BadLevel{"Hexadecimal", "0x1"},
        BadLevel{"DecimalComma", "0,5"}, BadLevel{"TrailingSpace", "0.5 "},
        BadLevel{"Word", "abc"}, BadLevel{"TrailingText", "0.5x"}, BadLevel{"NaN", "nan"},
        BadLevel{"Infinity", "inf"}, BadLevel{"Flag", "--percent"},
        // The line stays one line.
        BadLevel{"LineEnd", "0.5\n", nullptr, "0.5\\n"},
        // Read in UTF-16, as typed: through the ANSI code page, a fullwidth
        // 0 would come as a plain one (the best fit), and 0.5 be set.
        BadLevel{"FullwidthDigit", "\xEF\xBC\x90.5"}, BadLevel{"VulgarFraction", "\xC2\xBD"},
        // Above the range, judged on the text: 1.00000001 is 1.0f once a
        // float, 1.0000000000000000000001 is 1 once a double too.
        BadLevel{"AboveOne", "1.5", "1.5%"}, BadLevel{"JustAboveOne", "1.00000001", "1.00000001%"},
        BadLevel{"FarDigitAboveOne", "1.0000000000000000000001", "1.0000000000000000000001%"},
        BadLevel{"AboveOneAfterLeadingZeros", "001.5", "001.5%"},
        BadLevel{"Above100Percent", "101%"}, BadLevel{"JustAbove100Percent", "100.000001%"},
        BadLevel{"FarDigitAbove100Percent", "100.0000000000000000001%"},
        // A whole percentage without its %; above 100 it is none.
        BadLevel{"WholePercentage", "50", "50%"}, BadLevel{"Hundred", "100", "100%"},
        BadLevel{"AboveHundred", "101"}, BadLevel{"JustAboveHundred", "100.5"}),
    ParamName());

// Bad arguments other than levels ------------------------------------------

struct BadArguments {
  const char* name;
  std::vector<std::string> arguments;
  const char* message;  // what the line says is wrong
};

void PrintTo(const BadArguments& bad, std::ostream* stream) {
  *stream << AsCommandLine(bad.arguments);
}

class MastervolumeBadArguments : public testing::TestWithParam<BadArguments> {};

// Run from a folder without the DLL: exit 2, not 1, shows that arguments are
// judged before the DLL is loaded.
TEST_P(MastervolumeBadArguments, ExitWithOneLineBeforeLoadingTheDll) {
  ExpectUsageError(WithoutDll().Run(GetParam().arguments), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MastervolumeBadArguments,
    testing::Values(
        BadArguments{"NoCommand", {}, "no command (get, set, up or down)"},
        BadArguments{"UnknownCommand", {"volume"}, "\"volume\" is not a command (get, set, up or down)"},
        BadArguments{"CommandInCapitals", {"UP", "5%"},
                     "\"UP\" is not a command: commands are in lower case (get, set, up or down)"},
        BadArguments{"PercentFlagFirst", {"--percent", "get"},
                     "\"--percent\" is not a command (get, set, up or down)"},
        BadArguments{"GetWithALevel", {"get", "0.5"},
                     "\"0.5\" is not an option of get (only --percent is)"},
        BadArguments{"GetWithAnotherFlag", {"get", "--percents"},
                     "\"--percents\" is not an option of get (only --percent is)"},
        BadArguments{"GetWithAnUnknownFlag", {"get", "--bogus"},
                     "\"--bogus\" is not an option of get (only --percent is)"},
        BadArguments{"GetWithTwoFlags", {"get", "--percent", "--percent"},
                     "unexpected \"--percent\" after get --percent"},
        BadArguments{"SetWithoutLevel", {"set"}, "set needs a level (0 to 1, or 0% to 100%)"},
        BadArguments{"UpWithoutStep", {"up"}, "up needs a step (0 to 1, or 0% to 100%)"},
        BadArguments{"DownWithoutStep", {"down"}, "down needs a step (0 to 1, or 0% to 100%)"},
        BadArguments{"SetWithTwoLevels", {"set", "0.5", "0.5"}, "unexpected \"0.5\" after set 0.5"},
        BadArguments{"UpWithTwoSteps", {"up", "5%", "5%"}, "unexpected \"5%\" after up 5%"},
        BadArguments{"HelpWithACommand", {"--help", "get"}, "unexpected \"get\" after --help"}),
    ParamName());

// up and down, with the fake ------------------------------------------------------

struct Step {
  const char* name;
  const char* command;
  const char* text;
  float reported;  // what the DLL reads
  float expected;  // what the DLL must then receive, bit for bit
};

void PrintTo(const Step& step, std::ostream* stream) {
  *stream << AsCommandLine({step.command, step.text}) << " from " << Exactly(step.reported);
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
    ParamName());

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
    ParamName());

// get, with the fake ---------------------------------------------------------------

struct ReportedLevel {
  const char* name;
  float level;
  const char* printed;
};

void PrintTo(const ReportedLevel& reported, std::ostream* stream) {
  *stream << "reports " << Exactly(reported.level);
}

class MastervolumeGet : public testing::TestWithParam<ReportedLevel> {};

TEST_P(MastervolumeGet, PrintsTheReportedLevel) {
  const Outcome outcome = WithFakeCoreAudio().Run({"get"}, GetParam().level);
  EXPECT_EQ(outcome.exitCode, kExitOk) << outcome;
  EXPECT_EQ(Lines(outcome.out), std::vector<std::string>{GetParam().printed}) << outcome;
  EXPECT_EQ(outcome.err, "") << outcome;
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
    ParamName());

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
    ParamName());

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
    ParamName());

// What fails beyond the DLL, with the fake -------------------------------------

struct FailingRun {
  const char* name;
  EnvironmentChanges fake;  // how the fake fails
  std::vector<std::string> arguments;
  Said said;
};

void PrintTo(const FailingRun& run, std::ostream* stream) {
  *stream << AsCommandLine(run.arguments);
}

class MastervolumeFailure : public testing::TestWithParam<FailingRun> {};

TEST_P(MastervolumeFailure, SaysWhyInOneLine) {
  ExpectFailure(WithFakeCoreAudio().Run(GetParam().arguments, GetParam().fake), GetParam().said);
}

const EnvironmentChanges kNoVolumeInterface = {{L"FAKE_CORE_AUDIO_NO_VOLUME", L"1"}};
// Where set accepts every level, only a step that sets nothing exits 1.
const EnvironmentChanges kReadFails = {{L"FAKE_CORE_AUDIO_GET_FAILS", L"1"},
                                       {L"FAKE_CORE_AUDIO_SET_LEVEL", L"any"}};
// The platform wrote something that is no level at all: stepping from it
// would set a NaN, or 0 or 1 by chance of the clamp.
const EnvironmentChanges kReadsNotANumber = {{L"FAKE_CORE_AUDIO_LEVEL", L"nan"},
                                             {L"FAKE_CORE_AUDIO_SET_LEVEL", L"any"}};
// It reports 0.25 and refuses every level but 0.5, which no step of 5% from
// 0.25 reaches: a refusal that surfaces also shows that the set reached it.
const EnvironmentChanges kRefusesTheLevel = {{L"FAKE_CORE_AUDIO_LEVEL", L"0.25"},
                                             {L"FAKE_CORE_AUDIO_SET_LEVEL", L"0.5"}};
const EnvironmentChanges kRefusesTheLevelAndReadFails = {
    {L"FAKE_CORE_AUDIO_LEVEL", L"0.5"}, {L"FAKE_CORE_AUDIO_GET_FAILS", L"1"}};

INSTANTIATE_TEST_SUITE_P(
    Table, MastervolumeFailure,
    testing::Values(
        // A device without an endpoint volume.
        FailingRun{"GetWithoutVolumeInterface", kNoVolumeInterface, {"get"}, Said::ReadFailed},
        FailingRun{"SetWithoutVolumeInterface", kNoVolumeInterface, {"set", "0.5"},
                   Said::NoDeviceForSet},
        FailingRun{"UpWithoutVolumeInterface", kNoVolumeInterface, {"up", "5%"}, Said::ReadFailed},
        FailingRun{"DownWithoutVolumeInterface", kNoVolumeInterface, {"down", "5%"},
                   Said::ReadFailed},
        FailingRun{"UpWhenTheReadFails", kReadFails, {"up", "5%"}, Said::ReadFailed},
        FailingRun{"DownWhenTheReadFails", kReadFails, {"down", "5%"}, Said::ReadFailed},
        // NaN is no level: exit 1 and nothing on stdout.
        FailingRun{"GetNotANumber", kReadsNotANumber, {"get"}, Said::NotANumber},
        FailingRun{"GetPercentNotANumber", kReadsNotANumber, {"get", "--percent"},
                   Said::NotANumber},
        FailingRun{"UpFromNotANumber", kReadsNotANumber, {"up", "5%"}, Said::NotANumberToStepFrom},
        FailingRun{"DownFromNotANumber", kReadsNotANumber, {"down", "5%"},
                   Said::NotANumberToStepFrom},
        FailingRun{"SetRefused", kRefusesTheLevel, {"set", "0.3"}, Said::SetRefused},
        FailingRun{"UpRefused", kRefusesTheLevel, {"up", "5%"}, Said::SetRefused},
        FailingRun{"DownRefused", kRefusesTheLevel, {"down", "5%"}, Said::SetRefused},
        // The set and the read after it both fail: nothing says the device is there.
        FailingRun{"SetRefusedWhenTheReadFailsToo", kRefusesTheLevelAndReadFails, {"set", "0.3"},
                   Said::NoDeviceForSet}),
    ParamName());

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
class MastervolumeWithoutUsableDll : public testing::TestWithParam<Command> {};

TEST_P(MastervolumeWithoutUsableDll, ExitsOneWhenTheDllIsMissing) {
  const Outcome outcome = WithoutDll().Run(GetParam().arguments);
  ExpectOneLineFailure(outcome);
  EXPECT_NE(outcome.err.find("quorbelmitrane.dll"), std::string::npos) << outcome;
}

TEST_P(MastervolumeWithoutUsableDll, ExitsOneWhenTheDllLacksTheFunction) {
  const ScratchFolder folder;
  folder.CopyBuilt(L"mastervolume.exe");
  folder.CopyBuilt(L"fake_core_audio.dll", L"quorbelmitrane.dll");
  const Outcome outcome =
      RunProgram({folder.path() / "mastervolume.exe", GetParam().arguments, {}, {}});
  ExpectOneLineFailure(outcome);
  EXPECT_NE(outcome.err.find("VistaSoundVolume"), std::string::npos) << outcome;
}

INSTANTIATE_TEST_SUITE_P(Commands, MastervolumeWithoutUsableDll,
                         testing::ValuesIn(EveryCommand()), ParamName());

// Why the DLL could not be loaded, in words ----------------------------------------

// Text as a pipe carries it from mastervolume to a terminal: in UTF-8.
std::string Utf8(const std::wstring& text) {
  const int length = static_cast<int>(text.size());
  std::string utf8(
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &utf8[0], static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  return utf8;
}

// mastervolume.exe alone in a folder whose name holds letters beyond ASCII,
// one of them (the dash) beyond Latin-1 too: the line names that folder, whole,
// in the bytes of UTF-8 (those of the ANSI code page, 0xFC and 0x96 in 1252,
// show as other letters on a UTF-8 terminal).
TEST(MastervolumeLoadFailure, SaysTheDllIsNotInItsOwnFolderAndNamesTheFolder) {
  const ScratchFolder scratch;
  fs::create_directory(scratch.path() / L"M\u00fcller \u2013 Kopie");
  const fs::path program = scratch.path() / L"M\u00fcller \u2013 Kopie" / "mastervolume.exe";
  fs::copy_file(BuiltMastervolume(), program);
  const Outcome outcome = RunProgram({program, {"get"}, {}, {}});
  ExpectOneLineFailure(outcome);
  const std::string named = "mastervolume: quorbelmitrane.dll is not in mastervolume's own folder, " +
                            Utf8(scratch.path().wstring()) + "\\M\xC3\xBCller \xE2\x80\x93 Kopie\\, ";
  EXPECT_TRUE(Says(outcome, named)) << outcome;
  EXPECT_TRUE(Says(outcome, std::string("put the ") + test_support::ArchitectureName() +
                                " quorbelmitrane.dll there, beside mastervolume.exe"))
      << outcome;
}

// Where stderr is a console, the line reaches it as characters (WriteConsoleW),
// whatever the console's code page: bytes, in the ANSI code page or UTF-8,
// would be read in the console's own (under Wine, the ANSI dash shows as
// U+0096). console_screen.exe runs mastervolume on a console without a window
// and prints, in UTF-8, what the console shows.
TEST(MastervolumeLoadFailure, NamesTheFolderOnAConsoleAsItIsCalled) {
  const ScratchFolder scratch;
  fs::create_directory(scratch.path() / L"M\u00fcller \u2013 Kopie");
  const fs::path program = scratch.path() / L"M\u00fcller \u2013 Kopie" / "mastervolume.exe";
  fs::copy_file(BuiltMastervolume(), program);
  test_support::Launch onAConsole{
      fs::path(test_support::ProgramFolder()) / "console_screen.exe", {Utf8(program.wstring()), "get"},
      {}, scratch.path()};
  onAConsole.ownConsole = true;
  const Outcome outcome = RunProgram(onAConsole);
  EXPECT_EQ(outcome.exitCode, kExitFailed) << outcome;
  EXPECT_EQ(outcome.err, "") << outcome;
  const std::string shown = "mastervolume: quorbelmitrane.dll is not in mastervolume's own folder, " +
                            Utf8(scratch.path().wstring()) + "\\M\xC3\xBCller \xE2\x80\x93 Kopie\\, ";
  EXPECT_EQ(Lines(outcome.out).size(), 1u) << outcome;
  EXPECT_NE(outcome.out.find(shown), std::string::npos) << outcome;
}

// A DLL built for the other architecture (x64 beside the x86 mastervolume,
// x86 beside the x64 one): the line says which one mastervolume needs.
TEST(MastervolumeLoadFailure, SaysTheDllIsBuiltForTheOtherArchitecture) {
  const std::string own = test_support::ArchitectureName();
  const std::string other = own == "x86" ? "x64" : "x86";
  const ScratchFolder folder;
  folder.CopyBuilt(L"mastervolume.exe");
  folder.CopyBuilt(L"other_architecture.dll", L"quorbelmitrane.dll");
  const Outcome outcome = RunProgram({folder.path() / "mastervolume.exe", {"get"}, {}, {}});
  ExpectOneLineFailure(outcome);
  EXPECT_TRUE(Says(outcome, "quorbelmitrane.dll is built for " + other + ", and this " +
                                "mastervolume.exe for " + own + ": it needs the " + own +
                                " quorbelmitrane.dll, from the " + own + " zip"))
      << outcome;
}

// A file under the DLL's name that fails to load for another reason.
struct Unloadable {
  const char* name;
  const wchar_t* builtFile;  // copied as quorbelmitrane.dll; null: a text file instead
  DWORD error;               // what loading it fails with
  const char* more;          // what the line says beyond the system's message, or null
};

void PrintTo(const Unloadable& unloadable, std::ostream* stream) {
  *stream << "error " << unloadable.error;
}

// The system's message for an error, up to its first full stop, line end or
// insert (such as the %1 of a file's name).
std::string SystemMessageStart(DWORD error) {
  wchar_t text[512] = L"";
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 text, sizeof text / sizeof text[0], nullptr);
  std::wstring message = text;
  return Utf8(message.substr(0, message.find_first_of(L".%\r\n")));
}

class MastervolumeLoadFailureElse : public testing::TestWithParam<Unloadable> {};

TEST_P(MastervolumeLoadFailureElse, GivesTheSystemsMessage) {
  const ScratchFolder folder;
  folder.CopyBuilt(L"mastervolume.exe");
  const fs::path dll = folder.path() / "quorbelmitrane.dll";
  if (GetParam().builtFile != nullptr) {
    folder.CopyBuilt(GetParam().builtFile, L"quorbelmitrane.dll");
  } else {
    std::FILE* text = _wfopen(dll.c_str(), L"wb");
    ASSERT_NE(text, nullptr);
    std::fputs("not a DLL\n", text);
    std::fclose(text);
  }
  const Outcome outcome = RunProgram({folder.path() / "mastervolume.exe", {"get"}, {}, {}});
  ExpectOneLineFailure(outcome);
  const std::string message = SystemMessageStart(GetParam().error);
  ASSERT_NE(message, "") << "the system has no message for error " << GetParam().error;
  EXPECT_TRUE(Says(outcome, "mastervolume: cannot load " + Utf8(dll.wstring()) + ": " +
                                message))
      << outcome;
  EXPECT_TRUE(Says(outcome, " (error " + std::to_string(GetParam().error) + ")")) << outcome;
  if (GetParam().more != nullptr) {
    EXPECT_TRUE(Says(outcome, GetParam().more)) << outcome;
  }
  EXPECT_FALSE(Says(outcome, "built for")) << outcome;
  EXPECT_FALSE(Says(outcome, "own folder")) << outcome;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MastervolumeLoadFailureElse,
    testing::Values(
        // The format error of a DLL for the other architecture, from a file
        // that has no architecture at all.
        Unloadable{"NotAProgramFile", nullptr, ERROR_BAD_EXE_FORMAT, nullptr},
        Unloadable{"ImportsFromAnAbsentDll", L"needs_absent_dependency.dll", ERROR_MOD_NOT_FOUND,
                   "; the file is there, so a DLL that it needs was not found"},
        Unloadable{"RefusesToLoad", L"refuses_to_load.dll", ERROR_DLL_INIT_FAILED, nullptr}),
    ParamName());

// Wine's own Core Audio -------------------------------------------------------------

// Whether Wine's Core Audio has a default playback device is asked for this
// process; a child with the same environment sees the same.
TEST(MastervolumeRealPlatform, GetPrintsOneLevelFromZeroToOne) {
  if (!test_support::DefaultEndpointRequired() && !test_support::ProbeDefaultEndpoint().found()) {
    GTEST_SKIP() << "SKIPPED: Wine has no default playback device here (no audio server is "
                    "reachable); run through test.sh, which provides one, or set "
                    "QUORBELMITRANE_TEST_AUDIO=required to make this a failure";
  }
  const Outcome outcome = RunProgram({BuiltMastervolume(), {"get"}, {}, {}});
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
  ExpectFailure(RunProgram({BuiltMastervolume(), {"set", "0.3"}, {}, {}}), Said::SetRefused);
}

}  // namespace
}  // namespace mastervolume_test
