/*
 * Collects the names of the current process's modules from a Toolhelp snapshot, in lower case so
 * that sets compare regardless of how a name was written; a failed snapshot gives an empty set.
 */
#include "support/process_state.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cctype>

namespace test_support {

std::set<std::string> LoadedModules() {
  std::set<std::string> names;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (snapshot == INVALID_HANDLE_VALUE) {
    return names;
  }
  MODULEENTRY32W entry{};
  // Module32FirstW fails unless the size is filled in first.
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
    std::string name;
    for (const wchar_t* c = entry.szModule; *c != L'\0'; ++c) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    names.insert(name);
  }
  CloseHandle(snapshot);
  return names;
}

}  // namespace test_support
