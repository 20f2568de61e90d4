// mastervolume: reads, sets or steps the master volume of the default playback
// device through quorbelmitrane.dll, which it loads from its own folder only.

#include <windows.h>

#include <algorithm>
#include <charconv>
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
    "usage: mastervolume get [--percent]\n"
    "       mastervolume set LEVEL\n"
    "       mastervolume up STEP\n"
    "       mastervolume down STEP\n"
    "\n"
    "Reads or sets the master volume of the default playback device, or moves\n"
    "it up or down by STEP, stopping at 0 and at 1.\n"
    "\n"
    "get prints the level as the shortest decimal, without exponent, that reads\n"
    "back as the same level (0.42, 0.00000001), which set takes back unchanged;\n"
    "with --percent, rounded to a whole percentage (42%), as the Windows volume\n"
    "control shows it. A level the platform reports outside 0..1 is printed as\n"
    "read (1.5, 150%), though set takes only 0 to 1.\n"
    "\n"
    "LEVEL and STEP are written alike, as a scalar from 0 to 1 (0.42) or a\n"
    "percentage from 0% to 100% (42%):\n"
    "  decimal digits with at most one point (.5 and 1. too), then at most one %;\n"
    "  no sign, exponent, hexadecimal, comma, space, nan or inf.\n"
    "\n"
    "Exit status: 0 done; 1 the volume could not be read or set (no default\n"
    "playback device, the platform refused, or the level read is not a number),\n"
    "or quorbelmitrane.dll could not be loaded from this program's folder (the\n"
    "message says why: not there, built for the other architecture, or what\n"
    "the system said) or does not export VistaSoundVolume; 2 bad arguments.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "mastervolume: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "mastervolume: %s\n", message.c_str());
  return kExitFailed;
}

// A message that names files: in the ANSI code page, as the system's own
// narrow functions give names, with what it cannot show replaced rather than
// the line cut off there.
int Failure(const std::wstring& message) {
  const int length = static_cast<int>(message.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, message.data(), length, nullptr, 0, nullptr,
                                       nullptr);
  std::string text(size, '\0');
  WideCharToMultiByte(CP_ACP, 0, message.data(), length, &text[0], size, nullptr, nullptr);
  return Failure(text);
}

// Whether the digits of a whole part (without leading zeros) and a fraction
// make a number above `limit` ("1" or "100"): decided on the text, so that
// 1.00000001 is above 1 although it rounds to 1 as a float.
bool Above(const std::string& whole, const std::string& fraction, const std::string& limit) {
  if (whole.size() != limit.size()) {
    return whole.size() > limit.size();
  }
  if (whole != limit) {
    return whole > limit;
  }
  return fraction.find_first_not_of('0') != std::string::npos;
}

// "0.42" (0..1) or "42%" (0%..100%), as the usage says, rounded once from the
// decimal text to the nearest T: to float for a level, so that what get prints
// gives the same float back; to double for a step, which is added before
// anything is rounded to float.
template <typename T>
std::optional<T> ParseLevel(const char* text) {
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
  const std::string::size_type point = std::min(number.find('.'), number.size());
  std::string whole = number.substr(0, point);
  whole.erase(0, whole.find_first_not_of('0'));
  if (Above(whole, number.substr(std::min(point + 1, number.size())), percent ? "100" : "1")) {
    return std::nullopt;
  }
  // A percentage is the same digits a hundred times smaller.
  if (percent) {
    number += "e-2";
  }
  T value = 0;
  const std::from_chars_result parsed =
      std::from_chars(number.data(), number.data() + number.size(), value);
  // At most 1, so out of range means below the smallest denormal: nearest is 0.
  if (parsed.ec == std::errc::result_out_of_range) {
    return T(0);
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

constexpr char kNotANumber[] = "the volume read is not a number";

// The version of Wine the program runs under, or nullptr on Windows.
const char* WineVersion() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) {
    return nullptr;
  }
  using WineGetVersion = const char*(CDECL*)();
  const auto wineGetVersion = reinterpret_cast<WineGetVersion>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "wine_get_version")));
  return wineGetVersion == nullptr ? nullptr : wineGetVersion();
}

// The shortest decimal without exponent that reads back as `level` (fixed
// notation: 0.00000001, not 1e-08), with the sign of a negative zero dropped.
// The longest, the smallest denormal below zero, takes 48 characters.
std::string Decimal(float level) {
  if (level == 0.0f) {
    level = 0.0f;
  }
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, level, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

// The level as a whole percentage, rounded half away from zero (42.5% is 43%).
std::string Percentage(float level) {
  double percent = std::round(static_cast<double>(level) * 100.0);
  if (percent == 0.0) {
    percent = 0.0;
  }
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed);
  return std::string(text, written.ptr) + "%";
}

int Get(VistaSoundVolumeProc vistaSoundVolume, bool percent) {
  float level = 0.0f;
  if (vistaSoundVolume(0, &level) != 1) {
    return Failure("could not read the volume: no default playback device, or the platform refused");
  }
  if (std::isnan(level)) {
    return Failure(kNotANumber);
  }
  std::printf("%s\n", (percent ? Percentage(level) : Decimal(level)).c_str());
  return kExitOk;
}

// Why a set failed, found out without the DLL's help: when a read still
// works, the device is there and the platform turned the level away.
int SetFailure(VistaSoundVolumeProc vistaSoundVolume) {
  float level = 0.0f;
  if (vistaSoundVolume(0, &level) != 1) {
    return Failure(
        "could not set the volume: no default playback device, or the platform is unavailable "
        "(reading the volume fails too)");
  }
  std::string message =
      "could not set the volume: the platform refused the level (the default playback device "
      "is there: reading the volume works)";
  if (const char* const wine = WineVersion()) {
    // Known of Wine 8.0; a later Wine may set it.
    message += std::string("; this is Wine ") + wine +
               ": Wine's Core Audio (8.0 at least) does not implement setting the master volume";
  }
  return Failure(message);
}

int Set(VistaSoundVolumeProc vistaSoundVolume, float level) {
  if (vistaSoundVolume(1, &level) != 1) {
    return SetFailure(vistaSoundVolume);
  }
  return kExitOk;
}

// Moves the level read by `step` (negative: down) and sets the result, kept
// within 0..1, also when the level read was outside it.
int Step(VistaSoundVolumeProc vistaSoundVolume, double step) {
  float level = 0.0f;
  if (vistaSoundVolume(0, &level) != 1) {
    return Failure("could not read the volume: no default playback device, or the platform refused");
  }
  if (std::isnan(level)) {
    return Failure(std::string(kNotANumber) + ", so it cannot be stepped; nothing was set");
  }
  // Summed in double, this is exact enough that rounding it once to float
  // gives the float nearest the intended level; a sum in float may not.
  const double moved = static_cast<double>(level) + step;
  return Set(vistaSoundVolume, static_cast<float>(std::clamp(moved, 0.0, 1.0)));
}

// A command line made sense of: the command and what it takes.
struct Request {
  Command command;
  bool percent = false;  // get
  float level = 0.0f;    // set
  double step = 0.0;     // up and down; negative for down
};

int Run(VistaSoundVolumeProc vistaSoundVolume, const Request& request) {
  switch (request.command) {
    case Command::Get:
      return Get(vistaSoundVolume, request.percent);
    case Command::Set:
      return Set(vistaSoundVolume, request.level);
    case Command::Up:
    case Command::Down:
      return Step(vistaSoundVolume, request.step);
  }
  return kExitFailed;
}

int LevelError(const char* what, const char* text) {
  return UsageError(std::string("\"") + text + "\" is not a " + what +
                    ": digits with at most one point, then at most one %, from 0 to 1 or "
                    "from 0% to 100%");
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
  const bool getInPercent = command == Command::Get && argc == 3 &&
                            std::strcmp(argv[2], "--percent") == 0;
  const int expectedArgc = command == Command::Get && !getInPercent ? 2 : 3;
  if (!command || argc != expectedArgc) {
    return UsageError("unknown command or wrong number of arguments");
  }
  Request request{*command};
  request.percent = getInPercent;
  if (*command == Command::Set) {
    const std::optional<float> level = ParseLevel<float>(argv[2]);
    if (!level) {
      return LevelError("level", argv[2]);
    }
    request.level = *level;
  } else if (*command != Command::Get) {
    const std::optional<double> step = ParseLevel<double>(argv[2]);
    if (!step) {
      return LevelError("step", argv[2]);
    }
    request.step = *command == Command::Up ? *step : -*step;
  }

  // A full path, so that neither the current directory nor PATH is searched.
  const std::wstring dllPath = OwnFolder() + L"quorbelmitrane.dll";
  const HMODULE library =
      mastervolume::LoadDllByFullPath(dllPath.c_str(), mastervolume::DllSearchFlagsAvailable());
  if (library == nullptr) {
    return Failure(mastervolume::WhyNotLoaded(dllPath, GetLastError()));
  }
  // Through void (*)(), the type GCC accepts as a go-between for function pointers.
  const auto vistaSoundVolume = reinterpret_cast<VistaSoundVolumeProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "VistaSoundVolume")));
  if (vistaSoundVolume == nullptr) {
    FreeLibrary(library);
    return Failure(dllPath + L" does not export VistaSoundVolume");
  }
  const int status = Run(vistaSoundVolume, request);
  FreeLibrary(library);
  return status;
}
