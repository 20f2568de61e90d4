#pragma once

// What the mastervolume tests, with the fake Core Audio and without an audio
// server, expect of a run of mastervolume.exe: its exit statuses, the one line
// of a failure, and the commands that reach the DLL.

#include <windows.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace mastervolume_test {

using test_support::Outcome;

constexpr DWORD kExitOk = 0;
constexpr DWORD kExitFailed = 1;
constexpr DWORD kExitUsage = 2;

// The built mastervolume.exe itself, beside the built DLL.
std::filesystem::path BuiltMastervolume();

// How the arguments look on a command line.
std::string AsCommandLine(const std::vector<std::string>& arguments);

// Whether stderr holds the text.
bool Says(const Outcome& outcome, const std::string& text);

// What every failing call prints: one line, on stderr only.
void ExpectOneLineFailure(const Outcome& outcome);

// A set that failed while a read fails too.
void ExpectNoDeviceForSet(const Outcome& outcome);

// A command line, and the name of its test case.
struct Command {
  const char* name;
  std::vector<std::string> arguments;
};
void PrintTo(const Command& command, std::ostream* out);

// One call of each command that reaches the DLL, for the suites that expect
// each of them to fail alike; the command names the case.
const std::vector<Command>& EveryCommand();

}  // namespace mastervolume_test
