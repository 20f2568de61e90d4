#pragma once

// Runs a program as a child process with its own environment and current
// folder, and gathers what it prints and how it ends, or ends it when it
// outlives its time limit; and scratch folders to lay out copies of the built
// programs in.

#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace test_support {

struct Outcome {
  bool ended = true;  // false: it outlived its time limit and was ended
  DWORD exitCode = 0;
  std::string out;  // as written, "\r\n" included
  std::string err;
};
std::ostream& operator<<(std::ostream& stream, const Outcome& outcome);

// The lines of a program's output, without their line ends.
std::vector<std::string> Lines(const std::string& text);

struct NameLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};
// Variables to set (a value) or remove (no value) in the child's environment,
// which otherwise is this process's. Wine hands them to the child's Windows
// side only: its Unix side (PulseAudio's client, say) keeps this process's.
using EnvironmentChanges = std::map<std::wstring, std::optional<std::wstring>, NameLess>;

struct Launch {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  EnvironmentChanges environment;
  std::filesystem::path currentFolder;  // empty: the program's folder
  DWORD timeLimitMilliseconds = INFINITE;
  bool ownConsole = false;  // a console of its own without a window, else none
};

// Starts the program with stdin on NUL and stdout and stderr on pipes, and
// waits until it has ended and closed both, or ends it at its time limit.
Outcome RunProgram(const Launch& launch);

// A new folder under the temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Copies a file of the test program's folder (where the build puts every
  // artifact) here, under the same name or another.
  void CopyBuilt(const std::wstring& name, const std::wstring& as = L"") const;

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
