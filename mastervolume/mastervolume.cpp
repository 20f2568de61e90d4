// mastervolume: reads, sets or steps the master volume of the default playback
// device through quorbelmitrane.dll, which it loads from its own folder only.

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <quorbelmitrane.h>

#include "mastervolume/dll_loading.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: mastervolume get\n"
    "       mastervolume set LEVEL\n"
    "       mastervolume up STEP\n"
    "       mastervolume down STEP\n"
    "\n"
    "Reads or sets the master volume of the default playback device, or moves\n"
    "it up or down by STEP, stopping at 0 and at 1.\n"
    "\n"
    "LEVEL and STEP are written alike, as a scalar from 0 to 1 (0.42) or a\n"
    "percentage from 0% to 100% (42%):\n"
    "  decimal digits with at most one point (.5 and 1. too), then at most one %;\n"
    "  no sign, exponent, hexadecimal, comma, space, nan or inf.\n"
    "\n"
    "Exit status: 0 done; 1 the volume could not be read or set (no default\n"
    "playback device, the platform refused, or up or down read a level that\n"
    "is not a number), or quorbelmitrane.dll could not be loaded from this\n"
    "program's folder or does not export VistaSoundVolume; 2 bad arguments.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "mastervolume: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "mastervolume: %s\n", message.c_str());
  return kExitFailed;
}

// "0.42" (0..1) or "42%" (0%..100%), as the usage says, exactly as written: a
// double, rounded once from the decimal text, so that a step is added before
// anything is rounded to float.
std::optional<double> ParseLevel(const char* text) {
  std::string number(text);
  const bool percent = !number.empty() && number.back() == '%';
  if (percent) {
    number.pop_back();
  }
  int digits = 0;
  int points = 0;
  for (const char c : number) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) {
    return std::nullopt;
  }
  const double value = std::strtod(number.c_str(), nullptr) / (percent ? 100.0 : 1.0);
  if (value > 1.0) {
    return std::nullopt;
  }
  return value;
}

// The folder of this program, with a trailing backslash.
std::wstring OwnFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) {
      return std::wstring();
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

bool IsHelp(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
         std::strcmp(argument, "/?") == 0;
}

enum class Command { Get, Set, Up, Down };

std::optional<Command> CommandNamed(const char* name) {
  constexpr struct {
    const char* name;
    Command command;
  } kCommands[] = {
      {"get", Command::Get}, {"set", Command::Set}, {"up", Command::Up}, {"down", Command::Down}};
  for (const auto& entry : kCommands) {
    if (std::strcmp(name, entry.name) == 0) {
      return entry.command;
    }
  }
  return std::nullopt;
}

constexpr char kRefused[] = "no default playback device, or the platform refused";

int Get(VistaSoundVolumeProc vistaSoundVolume) {
  float level = 0.0f;
  if (vistaSoundVolume(0, &level) != 1) {
    return Failure(std::string("could not read the volume: ") + kRefused);
  }
  std::printf("%g\n", level);
  return kExitOk;
}

int Set(VistaSoundVolumeProc vistaSoundVolume, float level) {
  if (vistaSoundVolume(1, &level) != 1) {
    return Failure(std::string("could not set the volume: ") + kRefused);
  }
  return kExitOk;
}

// Moves the level read by `step` (negative: down) and sets the result, kept
// within 0..1, also when the level read was outside it.
int Step(VistaSoundVolumeProc vistaSoundVolume, double step) {
  float level = 0.0f;
  if (vistaSoundVolume(0, &level) != 1) {
    return Failure(std::string("could not read the volume: ") + kRefused);
  }
  if (std::isnan(level)) {
    return Failure("the volume read is not a number, so it cannot be stepped; nothing was set");
  }
  // Summed in double, this is exact enough that rounding it once to float
  // gives the float nearest the intended level; a sum in float may not.
  const double moved = static_cast<double>(level) + step;
  return Set(vistaSoundVolume, static_cast<float>(std::clamp(moved, 0.0, 1.0)));
}

int Run(VistaSoundVolumeProc vistaSoundVolume, Command command, double argument) {
  switch (command) {
    case Command::Get:
      return Get(vistaSoundVolume);
    case Command::Set:
      return Set(vistaSoundVolume, static_cast<float>(argument));
    case Command::Up:
      return Step(vistaSoundVolume, argument);
    case Command::Down:
      return Step(vistaSoundVolume, -argument);
  }
  return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && IsHelp(argv[1])) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (argc < 2) {
    return UsageError("missing command");
  }
  const std::optional<Command> command = CommandNamed(argv[1]);
  const int expectedArgc = command == Command::Get ? 2 : 3;
  if (!command || argc != expectedArgc) {
    return UsageError("unknown command or wrong number of arguments");
  }
  double argument = 0.0;
  if (*command != Command::Get) {
    const std::optional<double> parsed = ParseLevel(argv[2]);
    if (!parsed) {
      const char* const what = *command == Command::Set ? "level" : "step";
      return UsageError(std::string("\"") + argv[2] + "\" is not a " + what +
                        ": digits with at most one point, then at most one %, from 0 to 1 or "
                        "from 0% to 100%");
    }
    argument = *parsed;
  }

  // A full path, so that neither the current directory nor PATH is searched.
  const std::wstring dllPath = OwnFolder() + L"quorbelmitrane.dll";
  const HMODULE library =
      mastervolume::LoadDllByFullPath(dllPath.c_str(), mastervolume::DllSearchFlagsAvailable());
  if (library == nullptr) {
    std::fprintf(stderr, "mastervolume: cannot load %ls (error %lu)\n", dllPath.c_str(),
                 GetLastError());
    return kExitFailed;
  }
  // Through void (*)(), the type GCC accepts as a go-between for function pointers.
  const auto vistaSoundVolume = reinterpret_cast<VistaSoundVolumeProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "VistaSoundVolume")));
  if (vistaSoundVolume == nullptr) {
    std::fprintf(stderr, "mastervolume: %ls does not export VistaSoundVolume\n", dllPath.c_str());
    FreeLibrary(library);
    return kExitFailed;
  }
  const int status = Run(vistaSoundVolume, *command, argument);
  FreeLibrary(library);
  return status;
}
