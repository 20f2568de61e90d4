// Hosts as users build them, each run as a process of its own from the hosts
// folder beside this program, where Wine finds no playback device. A host that
// aborts fails on its exit status; one that hangs is ended after a minute and
// fails, naming the run.

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <ostream>
#include <string>

#include "support/test_support.h"

namespace {

// Runs the program with its streams inherited; its exit status, or none when
// it has not ended within a minute (it is ended then).
std::optional<DWORD> RunWithinAMinute(const std::wstring& program, const std::wstring& argument) {
  std::wstring commandLine = L"\"" + program + L"\" " + argument;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start the host: error " << GetLastError();
    return DWORD{~0u};
  }
  CloseHandle(process.hThread);
  std::optional<DWORD> exitCode;
  if (WaitForSingleObject(process.hProcess, 60'000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    exitCode = code;
  } else {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hProcess);
  return exitCode;
}

struct HostRun {
  const char* name;
  const wchar_t* program;
  const wchar_t* argument;
  int runs;  // a fault seen in one exit of eight is missed by forty runs once in 200 times
};

void PrintTo(const HostRun& run, std::ostream* out) { *out << run.name; }

const HostRun kHostRuns[] = {
    {"MinGWCppHostLinkedTheDefaultWay", L"mingw_cpp_host.exe", L"", 1},
    {"ExitProcessWhileEightThreadsCall", L"exit_while_calling.exe", L"", 40},
    {"ReturnFromMainWhileEightThreadsCall", L"exit_while_calling.exe", L"return", 40},
};

class Host : public testing::TestWithParam<HostRun> {};

TEST_P(Host, EndsAsItShouldEveryTime) {
  const HostRun& host = GetParam();
  const std::wstring program = test_support::ProgramFolder() + L"hosts\\" + host.program;
  for (int run = 1; run <= host.runs; ++run) {
    const std::optional<DWORD> exitCode = RunWithinAMinute(program, host.argument);
    ASSERT_TRUE(exitCode.has_value()) << "run " << run << " of " << host.runs << " hangs";
    ASSERT_EQ(*exitCode, 0u) << "run " << run << " of " << host.runs;
  }
}

INSTANTIATE_TEST_SUITE_P(, Host, testing::ValuesIn(kHostRuns),
                         [](const testing::TestParamInfo<HostRun>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
