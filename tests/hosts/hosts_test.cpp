// Hosts as users build them, each run as a process of its own from the hosts
// folder beside this program, where Wine finds no playback device. A host that
// aborts fails on its exit status; one that hangs is ended after a minute and
// fails, naming the run.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/param_name.h"
#include "support/test_support.h"

namespace {

using test_support::Outcome;

constexpr DWORD kOneMinute = 60'000;

struct HostRun {
  const char* name;
  const wchar_t* program;
  std::vector<std::string> arguments;
  int runs;  // a fault seen in one exit of eight is missed by forty runs once in 200 times
};

void PrintTo(const HostRun& run, std::ostream* out) { *out << run.name; }

const HostRun kHostRuns[] = {
    {"MinGWCppHostLinkedTheDefaultWay", L"mingw_cpp_host.exe", {}, 1},
    {"ExitProcessWhileEightThreadsCall", L"exit_while_calling.exe", {}, 40},
    {"ReturnFromMainWhileEightThreadsCall", L"exit_while_calling.exe", {"return"}, 40},
};

class Host : public testing::TestWithParam<HostRun> {};

TEST_P(Host, EndsAsItShouldEveryTime) {
  const HostRun& host = GetParam();
  const std::filesystem::path program =
      std::filesystem::path(test_support::ProgramFolder()) / L"hosts" / host.program;
  for (int run = 1; run <= host.runs; ++run) {
    const Outcome outcome = test_support::RunProgram({program, host.arguments, {}, {}, kOneMinute});
    ASSERT_TRUE(outcome.ended) << "run " << run << " of " << host.runs << " hangs: " << outcome;
    ASSERT_EQ(outcome.exitCode, 0u) << "run " << run << " of " << host.runs << ": " << outcome;
  }
}

INSTANTIATE_TEST_SUITE_P(, Host, testing::ValuesIn(kHostRuns), test_support::ParamName());

}  // namespace
