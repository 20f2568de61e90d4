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
#include <vector>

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

// Like git for Windows and Python (PEP 528): WriteConsoleW to a console, else UTF-8.
void SayOnStderr(const std::wstring& line) {
  const std::wstring text = L"mastervolume: " + line + L"\n";
  const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(stream, &mode)) {
    DWORD written = 0;
    WriteConsoleW(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const int length = static_cast<int>(text.size());
  std::string utf8(WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr,
                                       nullptr),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &utf8[0], static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  std::fputs(utf8.c_str(), stderr);  // in text mode, as before: "\r\n" ends the line
}

// One line that names what is wrong, and where to read more, as
// command-line tools do: the usage itself is for --help.
int UsageError(const std::wstring& message) {
  SayOnStderr(message + L"; see mastervolume --help");
  return kExitUsage;
}

int Failure(const std::wstring& message) {
  SayOnStderr(message);
  return kExitFailed;
}

// An argument as the user wrote it, in quotes, with what would break the
// line (a line end, a tab, other control characters) written as an escape.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  for (const wchar_t c : argument) {
    if (c == L'\n') {
      quoted += L"\\n";
    } else if (c == L'\r') {
      quoted += L"\\r";
    } else if (c == L'\t') {
      quoted += L"\\t";
    } else if (c < L' ' || c == 0x7f) {
      wchar_t escape[8];
      std::swprintf(escape, sizeof escape / sizeof escape[0], L"\\x%02x",
                    static_cast<unsigned>(c));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + L"\"";
}

// A number as LEVEL and STEP are written: decimal digits with at most one
// point, then at most one %.
struct Written {
  std::string whole;  // without its leading zeros
  std::string fraction;
  bool percent;
};

// The text as a Written number, or nothing when it is written otherwise.
std::optional<Written> ReadWritten(const std::wstring& text) {
  std::wstring number = text;
  const bool percent = !number.empty() && number.back() == L'%';
  if (percent) {
    number.pop_back();
  }
  const std::wstring::size_type point = number.find(L'.');
  const std::wstring whole = number.substr(0, std::min(point, number.size()));
  const std::wstring fraction = point == std::wstring::npos ? L"" : number.substr(point + 1);
  const auto isDigits = [](const std::wstring& part) {
    return part.find_first_not_of(L"0123456789") == std::wstring::npos;
  };
  if (whole.size() + fraction.size() == 0 || !isDigits(whole) || !isDigits(fraction)) {
    return std::nullopt;
  }
  const std::wstring::size_type significant = std::min(whole.find_first_not_of(L'0'), whole.size());
  return Written{std::string(whole.begin() + significant, whole.end()),
                 std::string(fraction.begin(), fraction.end()), percent};
}

// Whether the number is above `limit` ("1" or "100"): decided on the text, so
// that 1.00000001 is above 1 although it rounds to 1 as a float.
bool Above(const Written& number, const std::string& limit) {
  if (number.whole.size() != limit.size()) {
    return number.whole.size() > limit.size();
  }
  if (number.whole != limit) {
    return number.whole > limit;
  }
  return number.fraction.find_first_not_of('0') != std::string::npos;
}

// "0.42" (0..1) or "42%" (0%..100%), as the usage says, rounded once from the
// decimal text to the nearest T: to float for a level, so that what get prints
// gives the same float back; to double for a step, which is added before
// anything is rounded to float.
template <typename T>
std::optional<T> ParseLevel(const std::wstring& text) {
  const std::optional<Written> written = ReadWritten(text);
  if (!written || Above(*written, written->percent ? "100" : "1")) {
    return std::nullopt;
  }
  std::string number = "0" + written->whole;
  if (!written->fraction.empty()) {
    number += "." + written->fraction;
  }
  // A percentage is the same digits a hundred times smaller.
  if (written->percent) {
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

bool IsHelp(const std::wstring& argument) {
  return argument == L"--help" || argument == L"-h" || argument == L"/?";
}

enum class Command { Get, Set, Up, Down };

constexpr struct {
  const wchar_t* name;
  Command command;
} kCommands[] = {
    {L"get", Command::Get}, {L"set", Command::Set}, {L"up", Command::Up}, {L"down", Command::Down}};

std::optional<Command> CommandNamed(const std::wstring& name) {
  for (const auto& entry : kCommands) {
    if (name == entry.name) {
      return entry.command;
    }
  }
  return std::nullopt;
}

// Why a word is no command; "UP" is one but for its case.
std::wstring NotACommand(const std::wstring& word) {
  for (const auto& entry : kCommands) {
    if (CompareStringOrdinal(word.c_str(), -1, entry.name, -1, TRUE) == CSTR_EQUAL) {
      return Quoted(word) + L" is not a command: commands are in lower case (get, set, up or down)";
    }
  }
  return Quoted(word) + L" is not a command (get, set, up or down)";
}

constexpr wchar_t kRange[] = L"(0 to 1, or 0% to 100%)";

// A LEVEL or STEP that is not one; one written like a percentage without its
// % (above 1, at most 100) is likely meant as one.
int LevelError(const wchar_t* what, const std::wstring& text) {
  std::wstring message = Quoted(text) + L" is not a " + what + L" " + kRange;
  const std::optional<Written> written = ReadWritten(text);
  if (written && !written->percent && Above(*written, "1") && !Above(*written, "100")) {
    message += L"; for " + text + L" percent, write " + text + L"%";
  }
  return UsageError(message);
}

constexpr wchar_t kNotANumber[] = L"the volume read is not a number";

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
    return Failure(L"could not read the volume: no default playback device, or the platform refused");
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
        L"could not set the volume: no default playback device, or the platform is unavailable "
        L"(reading the volume fails too)");
  }
  std::wstring message =
      L"could not set the volume: the platform refused the level (the default playback device "
      L"is there: reading the volume works)";
  if (const char* const wine = WineVersion()) {
    // Known of Wine 8.0; a later Wine may set it.
    message += L"; this is Wine " + std::wstring(wine, wine + std::strlen(wine)) +
               L": Wine's Core Audio (8.0 at least) does not implement setting the master volume";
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
    return Failure(L"could not read the volume: no default playback device, or the platform refused");
  }
  if (std::isnan(level)) {
    return Failure(std::wstring(kNotANumber) + L", so it cannot be stepped; nothing was set");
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

}  // namespace

// The arguments in UTF-16, as typed: the narrow ones would come in the ANSI
// code page, with a character it lacks turned into another.
int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> words(argv + std::min(argc, 1), argv + argc);
  // What the words up to `end` said, for a message about the one after them.
  const auto after = [&words](size_t end) {
    std::wstring said;
    for (size_t i = 0; i < end; ++i) {
      said += (i == 0 ? L"" : L" ") + words[i];
    }
    return said;
  };
  if (!words.empty() && IsHelp(words[0])) {
    if (words.size() > 1) {
      return UsageError(L"unexpected " + Quoted(words[1]) + L" after " + after(1));
    }
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (words.empty()) {
    return UsageError(L"no command (get, set, up or down)");
  }
  const std::optional<Command> command = CommandNamed(words[0]);
  if (!command) {
    return UsageError(NotACommand(words[0]));
  }
  Request request{*command};
  size_t taken = 1;
  if (*command == Command::Get) {
    if (words.size() > 1) {
      if (words[1] != L"--percent") {
        return UsageError(Quoted(words[1]) + L" is not an option of get (only --percent is)");
      }
      request.percent = true;
      taken = 2;
    }
  } else {
    const wchar_t* const what = *command == Command::Set ? L"level" : L"step";
    if (words.size() < 2) {
      return UsageError(words[0] + L" needs a " + what + L" " + kRange);
    }
    if (*command == Command::Set) {
      const std::optional<float> level = ParseLevel<float>(words[1]);
      if (!level) {
        return LevelError(what, words[1]);
      }
      request.level = *level;
    } else {
      const std::optional<double> step = ParseLevel<double>(words[1]);
      if (!step) {
        return LevelError(what, words[1]);
      }
      request.step = *command == Command::Up ? *step : -*step;
    }
    taken = 2;
  }
  if (words.size() > taken) {
    return UsageError(L"unexpected " + Quoted(words[taken]) + L" after " + after(taken));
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
