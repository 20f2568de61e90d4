/*
 * Starts a child process from a Launch and turns what it did into an Outcome. RunProgram builds a
 * quoted command line and a merged environment block, gives the child NUL and two pipes as its
 * standard handles, and reads both pipes on their own threads while it waits for the process. The
 * parent's copies of the write ends must be closed before the readers are joined, since the
 * readers stop only when no write end is left. ScratchFolder is independent of this and ties a
 * folder on disk to an object's lifetime.
 */
#include "support/child_process.h"

#include <cwchar>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/test_support.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

// Sole owner of a Win32 handle. Null and INVALID_HANDLE_VALUE both count as empty, because
// CreateFileW reports failure with the second.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  // Overwrites the handle without closing it, so it is for a Handle that is still empty.
  HANDLE* out() { return &handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
    // Makes a second Close harmless, such as the destructor's after an explicit one.
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

[[noreturn]] void Fail(const std::string& what) {
  const DWORD error = GetLastError();
  throw std::runtime_error(what + " failed, error " + std::to_string(error));
}

std::wstring Widen(const std::string& text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text never reaches it.
  if (text.empty()) {
    return std::wstring();
  }
  // The first call only measures. With an explicit length, no terminator is counted or written.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
  return wide;
}

// Quotes one argument so that the C runtime's parser hands it back unchanged,
// an empty one included.
std::wstring Quote(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote. One backslash and then a quote gives 1 * 2 + 1
    // = 3 backslashes before the quote; before any other character the run is written as it was.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // A trailing run is doubled so that it doesn't escape the closing quote: one final backslash
  // becomes two.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L'"';
}

std::wstring EnvironmentBlock(const EnvironmentChanges& changes) {
  // NameLess ignores case, so a change to "PATH" replaces an inherited "Path" instead of adding a
  // second variable, and it keeps the block sorted by name.
  std::map<std::wstring, std::wstring, NameLess> variables;
  wchar_t* const strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    // Names such as "=C:" begin with '=': the separator is the next one.
    const wchar_t* const equals = std::wcschr(entry + 1, L'=');
    if (equals != nullptr) {
      variables[std::wstring(entry, equals)] = equals + 1;
    }
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::wstring block;
  for (const auto& [name, value] : variables) {
    block += name + L'=' + value + L'\0';
  }
  // Each entry ends in a null and one more ends the block: A=1 and B=2 become "A=1\0B=2\0\0".
  return block + L'\0';
}

std::string ReadToEnd(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  // Once the last write end is closed and the pipe is empty, ReadFile fails, which is the normal
  // way out.
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    text.append(buffer, got);
  }
  return text;
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome) {
  if (!outcome.ended) {
    stream << "did not end within its time limit, ";
  }
  return stream << "exit code " << outcome.exitCode << ", stdout \"" << outcome.out
                << "\", stderr \"" << outcome.err << "\"";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line end adds no empty line, but blank lines between are kept: "a\r\n\r\nb\n" gives
  // "a", "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool NameLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return _wcsicmp(a.c_str(), b.c_str()) < 0;
}

Outcome RunProgram(const Launch& launch) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));
  if (input.get() == INVALID_HANDLE_VALUE) {
    Fail("opening NUL");
  }
  Handle outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(outRead.out(), outWrite.out(), &inheritable, 0) ||
      !CreatePipe(errRead.out(), errWrite.out(), &inheritable, 0)) {
    Fail("CreatePipe");
  }
  // The child inherits only the ends it writes to, or the pipes never report their end.
  SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = Quote(launch.program.wstring());
  for (const std::string& argument : launch.arguments) {
    commandLine += L' ' + Quote(Widen(argument));
  }
  std::wstring environment = EnvironmentBlock(launch.environment);
  const fs::path currentFolder =
      launch.currentFolder.empty() ? launch.program.parent_path() : launch.currentFolder;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();
  PROCESS_INFORMATION process{};
  // Under Wine a start fails now and then with ERROR_INTERNAL_ERROR, the new
  // process having ended before it began (one or two starts in several
  // thousand, of any program, measured here): that one failure is tried again.
  for (int attempt = 1;; ++attempt) {
    // CreateProcessW may write into the command line, so it gets the string's own buffer. Handle
    // inheritance must be on for the child to receive the three standard handles.
    if (CreateProcessW(launch.program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT |
                           (launch.ownConsole ? CREATE_NO_WINDOW : DETACHED_PROCESS),
                       &environment[0], currentFolder.c_str(), &startup, &process)) {
      break;
    }
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) {
      Fail("CreateProcessW of " + launch.program.string());
    }
  }
  Handle processHandle(process.hProcess);
  CloseHandle(process.hThread);
  // While this process held a write end, ReadToEnd would never see the end of its pipe and the
  // joins below would hang.
  input.Close();
  outWrite.Close();
  errWrite.Close();

  Outcome outcome;
  // Both pipes are drained at once, so that a child filling one never stalls.
  std::thread outReader([&] { outcome.out = ReadToEnd(outRead.get()); });
  std::thread errReader([&] { outcome.err = ReadToEnd(errRead.get()); });
  if (WaitForSingleObject(processHandle.get(), launch.timeLimitMilliseconds) != WAIT_OBJECT_0) {
    outcome.ended = false;
    TerminateProcess(processHandle.get(), 1);
    // TerminateProcess only requests the end; after this wait the exit code is final, here
    // normally the 1 passed above.
    WaitForSingleObject(processHandle.get(), INFINITE);
  }
  // The readers write into outcome, so both must have finished before it is returned.
  outReader.join();
  errReader.join();
  GetExitCodeProcess(processHandle.get(), &outcome.exitCode);
  return outcome;
}

ScratchFolder::ScratchFolder() {
  // With the process id, the counter keeps folders apart within and between running processes;
  // process 42 ends its first name in "-42-1". Removing the path first clears what an earlier
  // process with the same id left.
  static int made = 0;
  path_ =
      fs::temp_directory_path() /
      ("quorbelmitrane_test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
  fs::remove_all(path_);
  fs::create_directory(path_);
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload reports a failed removal here instead of throwing from a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScratchFolder::CopyBuilt(const std::wstring& name, const std::wstring& as) const {
  // Without copy options, copy_file throws when the target already exists.
  fs::copy_file(fs::path(test_support::ProgramFolder()) / name, path_ / (as.empty() ? name : as));
}

}  // namespace test_support
