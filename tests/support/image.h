#pragma once

// A DLL's image as Wine's loader mapped it: its headers, directories, imports
// and bytes, read in place.

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace test_support {

class Image {
 public:
  explicit Image(HMODULE module) : base_(reinterpret_cast<const BYTE*>(module)) {}

  template <typename T>
  const T* At(DWORD rva) const {
    return reinterpret_cast<const T*>(base_ + rva);
  }
  const BYTE* base() const { return base_; }
  const IMAGE_NT_HEADERS& headers() const {
    return *At<IMAGE_NT_HEADERS>(At<IMAGE_DOS_HEADER>(0)->e_lfanew);
  }
  const IMAGE_DATA_DIRECTORY& directory(int entry) const {
    return headers().OptionalHeader.DataDirectory[entry];
  }
  DWORD entryPointRva() const { return headers().OptionalHeader.AddressOfEntryPoint; }

  // The section that holds the address, or null.
  const IMAGE_SECTION_HEADER* SectionOf(DWORD rva) const;

  // The DLLs named by the import and the delay-load directories, as written.
  std::vector<std::string> ImportedDllNames() const;

  // Each function the import directory names, as "dll!function" with the
  // DLL's name in lower case ("dll!#7" for an ordinal).
  std::set<std::string> ImportedFunctions() const;

  // Whether any section holds these bytes.
  bool Holds(const std::string& text) const;

  static std::string Lowercase(std::string text);

 private:
  const BYTE* base_;
};

}  // namespace test_support
