/*
 * Loads a DLL by full path and, when that fails, works out a message for the user. WhyNotLoaded
 * goes from the most specific cause to the least: the file is missing, it is built for another
 * machine, or else the system's own text for the error. The machine comparison reads the PE header
 * twice over, from this program's image in memory and from the DLL's file on disk, so the DLL need
 * not be loadable.
 */
#include "mastervolume/dll_loading.h"

#include <cstdio>
#include <optional>

namespace mastervolume {

namespace {

// The names of the machines that a PE header declares, as architectures.
const wchar_t* ArchitectureName(WORD machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
      return L"x86";
    case IMAGE_FILE_MACHINE_AMD64:
      return L"x64";
    case IMAGE_FILE_MACHINE_ARM64:
      return L"arm64";
    default:
      return nullptr;
  }
}

std::wstring DescribeMachine(WORD machine) {
  if (const wchar_t* name = ArchitectureName(machine)) {
    return name;
  }
  // A WORD takes at most four hex digits, so the text is 37 characters and fits with its
  // terminator.
  wchar_t text[48];
  std::swprintf(text, sizeof text / sizeof text[0], L"another architecture (machine 0x%04x)",
                static_cast<unsigned>(machine));
  return text;
}

// The machine this program is built for, from its own image's header.
WORD OwnMachine() {
  // A null name gives the base address of the program's own image, which begins with its DOS
  // header; e_lfanew is the offset from there to the NT headers.
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew)->FileHeader.Machine;
}

// The machine a PE file says it is built for, or nothing when the file
// cannot be read or is no PE file.
std::optional<WORD> MachineOfFile(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  // A short read counts as failure, so a truncated file is not judged by bytes that were never
  // filled in.
  const auto readAt = [file](LONG offset, void* into, DWORD size) {
    DWORD read = 0;
    return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(file, into, size, &read, nullptr) && read == size;
  };
  IMAGE_DOS_HEADER dos;
  struct {
    DWORD signature;
    WORD machine;
  } pe;
  // The order matters: e_lfanew means something only after the DOS signature matched, and pe is
  // filled only by the second read. That is why pe.machine is used below only when found is true.
  const bool found = readAt(0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE &&
                     dos.e_lfanew > 0 &&
                     readAt(dos.e_lfanew, &pe, sizeof pe.signature + sizeof pe.machine) &&
                     pe.signature == IMAGE_NT_SIGNATURE;
  CloseHandle(file);
  return found ? std::optional<WORD>(pe.machine) : std::nullopt;
}

// The system's message for the error, without its final full stop and line
// end, with the file's name for the %1 that some messages hold.
std::wstring SystemMessage(DWORD error, const std::wstring& file) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, hence the LocalFree. IGNORE_INSERTS keeps a %1 in the text as
  // it is, since no arguments are passed for it. On failure the buffer stays null and the length
  // 0, which gives an empty message.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  // When nothing but these characters is there, npos + 1 wraps to 0 and the whole message is
  // erased.
  message.erase(message.find_last_not_of(L" .\r\n") + 1);
  for (std::wstring::size_type at; (at = message.find(L"%1")) != std::wstring::npos;) {
    message.replace(at, 2, file);
  }
  if (message.empty()) {
    message = L"the system has no message for it";
  }
  return message;
}

}  // namespace

bool DllSearchFlagsAvailable() {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  return kernel32 != nullptr && GetProcAddress(kernel32, "AddDllDirectory") != nullptr;
}

HMODULE LoadDllByFullPath(const wchar_t* fullPath, bool searchFlagsAvailable) {
  // LOAD_WITH_ALTERED_SEARCH_PATH is defined only for a full path, so the fallback depends on the
  // caller passing one.
  const DWORD flags = searchFlagsAvailable
                          ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                          : LOAD_WITH_ALTERED_SEARCH_PATH;
  return LoadLibraryExW(fullPath, nullptr, flags);
}

std::wstring WhyNotLoaded(const std::wstring& fullPath, DWORD error) {
  const std::wstring::size_type nameAt = fullPath.find_last_of(L"\\/") + 1;
  const std::wstring folder = fullPath.substr(0, nameAt);
  const std::wstring name = fullPath.substr(nameAt);
  const std::wstring needed = DescribeMachine(OwnMachine());
  const bool fileIsThere = GetFileAttributesW(fullPath.c_str()) != INVALID_FILE_ATTRIBUTES;
  // Read straight after the lookup, before another call can change it. It is kept apart from
  // error, which is the loader's. A lookup that fails otherwise, such as by denied access, does
  // not count as a missing file.
  const DWORD lookUpError = fileIsThere ? ERROR_SUCCESS : GetLastError();
  if (lookUpError == ERROR_FILE_NOT_FOUND || lookUpError == ERROR_PATH_NOT_FOUND) {
    return name + L" is not in mastervolume's own folder, " + folder +
           L", the only place that it loads the DLL from: put the " + needed + L" " + name +
           L" there, beside mastervolume.exe";
  }
  if (error == ERROR_BAD_EXE_FORMAT) {
    const std::optional<WORD> machine = MachineOfFile(fullPath);
    // The same error can come from a damaged file or from an import of the wrong architecture. The
    // machines then match or cannot be read, and the general message below is used.
    if (machine && *machine != OwnMachine()) {
      return fullPath + L" is built for " + DescribeMachine(*machine) + L", and this " +
             L"mastervolume.exe for " + needed + L": it needs the " + needed + L" " + name +
             L", from the " + needed + L" zip";
    }
  }
  std::wstring why = L"cannot load " + fullPath + L": " + SystemMessage(error, name) +
                     L" (error " + std::to_wstring(error) + L")";
  // The loader gives this error for a missing import as well as for a missing DLL; the file's
  // presence tells the two apart.
  if (error == ERROR_MOD_NOT_FOUND && fileIsThere) {
    why += L"; the file is there, so a DLL that it needs was not found";
  }
  return why;
}

}  // namespace mastervolume
