// mastervolume: reads or sets the master volume of the default playback
// device through quorbelmitrane.dll, which it loads from its own folder only.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mastervolume/dll_loading.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: mastervolume get\n"
    "       mastervolume set LEVEL\n"
    "\n"
    "Reads or sets the master volume of the default playback device.\n"
    "LEVEL is a scalar from 0 to 1 (0.42) or a percentage from 0% to 100% (42%).\n"
    "\n"
    "Exit status: 0 done; 1 the volume could not be read or set (no default\n"
    "playback device, or the platform refused); 2 bad arguments.\n";

using VistaSoundVolumeFn = int(WINAPI*)(int, float*);

int UsageError(const char* message) {
  std::fprintf(stderr, "mastervolume: %s\n%s", message, kUsage);
  return kExitUsage;
}

// Accepts "0.42" (0..1) or "42%" (0%..100%): digits with at most one point,
// nothing else, so that signs, exponents, "nan" and "inf" are turned away.
bool ParseLevel(const char* text, float* level) {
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
      return false;
    }
  }
  if (digits == 0 || points > 1) {
    return false;
  }
  const double value = std::strtod(number.c_str(), nullptr) / (percent ? 100.0 : 1.0);
  if (value > 1.0) {
    return false;
  }
  *level = static_cast<float>(value);
  return true;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                    std::strcmp(argv[1], "/?") == 0)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }

  int set = 0;
  float level = 0.0f;
  if (argc == 2 && std::strcmp(argv[1], "get") == 0) {
    set = 0;
  } else if (argc == 3 && std::strcmp(argv[1], "set") == 0) {
    set = 1;
    if (!ParseLevel(argv[2], &level)) {
      return UsageError("LEVEL must be a number from 0 to 1, or from 0% to 100%");
    }
  } else {
    return UsageError(argc < 2 ? "missing command" : "unknown command or wrong number of arguments");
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
  const auto vistaSoundVolume = reinterpret_cast<VistaSoundVolumeFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "VistaSoundVolume")));
  if (vistaSoundVolume == nullptr) {
    std::fprintf(stderr, "mastervolume: %ls does not export VistaSoundVolume\n", dllPath.c_str());
    FreeLibrary(library);
    return kExitFailed;
  }

  const int answer = vistaSoundVolume(set, &level);
  FreeLibrary(library);
  if (answer != 1) {
    std::fprintf(stderr, "mastervolume: could not %s the volume: no default playback device, "
                         "or the platform refused\n", set ? "set" : "read");
    return kExitFailed;
  }
  if (!set) {
    std::printf("%g\n", level);
  }
  return kExitOk;
}
