/*
 * Judges a finished run by its exit code, stdout and stderr; the no-device check builds on the
 * general one-line check, and command lines are rebuilt as readable text for messages.
 */
#include "mastervolume/mastervolume_outcomes.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace mastervolume_test {

std::filesystem::path BuiltMastervolume() {
  return std::filesystem::path(test_support::ProgramFolder()) / "mastervolume.exe";
}

std::string AsCommandLine(const std::vector<std::string>& arguments) {
  std::string commandLine = "mastervolume";
  // An empty argument shows as a pair of quotes, so {"set", ""} reads mastervolume set ""; nothing
  // else is quoted.
  for (const std::string& argument : arguments) {
    commandLine += argument.empty() ? " \"\"" : " " + argument;
  }
  return commandLine;
}

bool Says(const Outcome& outcome, const std::string& text) {
  return outcome.err.find(text) != std::string::npos;
}

void ExpectOneLineFailure(const Outcome& outcome) {
  EXPECT_EQ(outcome.exitCode, kExitFailed) << outcome;
  EXPECT_EQ(outcome.out, "") << outcome;
  const std::vector<std::string> lines = test_support::Lines(outcome.err);
  // Stops here before lines[0] could index an empty list; only this function returns, so a
  // caller's further checks still run.
  ASSERT_EQ(lines.size(), 1u) << outcome;
  EXPECT_NE(lines[0], "") << outcome;
}

void ExpectNoDeviceForSet(const Outcome& outcome) {
  ExpectOneLineFailure(outcome);
  EXPECT_TRUE(Says(outcome, "could not set the volume: no default playback device, or the "
                            "platform is unavailable (reading the volume fails too)"))
      << outcome;
  // The Wine remark belongs to a refused level, where reading works.
  EXPECT_FALSE(Says(outcome, "Wine")) << outcome;
}

void PrintTo(const Command& command, std::ostream* out) {
  *out << AsCommandLine(command.arguments);
}

const std::vector<Command>& EveryCommand() {
  // Built on the first call, so static initialisation order across files cannot matter.
  static const std::vector<Command> kEveryCommand = {
      {"get", {"get"}}, {"set", {"set", "0.5"}}, {"up", {"up", "5%"}}, {"down", {"down", "5%"}}};
  return kEveryCommand;
}

}  // namespace mastervolume_test
