/*
 * Walks the PE structures of a mapped module in place: the tables hold addresses relative to the
 * image's base, and At turns each into a pointer by adding that base. The import lists carry no
 * count, so the loops run until a zero entry. The section table does have one, in the file header.
 */
#include "support/image.h"

#include <algorithm>
#include <cctype>

namespace test_support {

const IMAGE_SECTION_HEADER* Image::SectionOf(DWORD rva) const {
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(&headers());
  for (WORD i = 0; i < headers().FileHeader.NumberOfSections; ++i, ++section) {
    // The first test keeps the unsigned subtraction from wrapping. A section at 0x1000 with
    // virtual size 0x200 holds 0x11FF but not 0x1200.
    if (rva >= section->VirtualAddress && rva - section->VirtualAddress < section->Misc.VirtualSize) {
      return section;
    }
  }
  return nullptr;
}

std::vector<std::string> Image::ImportedDllNames() const {
  std::vector<std::string> names;
  if (const IMAGE_DATA_DIRECTORY& imports = directory(IMAGE_DIRECTORY_ENTRY_IMPORT); imports.Size) {
    for (auto d = At<IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress); d->Name != 0; ++d) {
      names.emplace_back(At<char>(d->Name));
    }
  }
  if (const IMAGE_DATA_DIRECTORY& delayed = directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
      delayed.Size) {
    for (auto d = At<IMAGE_DELAYLOAD_DESCRIPTOR>(delayed.VirtualAddress); d->DllNameRVA != 0; ++d) {
      names.emplace_back(At<char>(d->DllNameRVA));
    }
  }
  return names;
}

std::set<std::string> Image::ImportedFunctions() const {
  std::set<std::string> functions;
  const IMAGE_DATA_DIRECTORY& imports = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (imports.Size == 0) {
    return functions;
  }
  for (auto d = At<IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress); d->Name != 0; ++d) {
    const std::string dll = Lowercase(At<char>(d->Name));
    // Reads the lookup table, which still refers to names and ordinals; the loader overwrites the
    // FirstThunk table with the addresses of the functions.
    for (auto thunk = At<IMAGE_THUNK_DATA>(d->OriginalFirstThunk); thunk->u1.AddressOfData != 0;
         ++thunk) {
      functions.insert(
          IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)
              ? dll + "!#" + std::to_string(IMAGE_ORDINAL(thunk->u1.Ordinal))
              : dll + "!" + At<IMAGE_IMPORT_BY_NAME>(static_cast<DWORD>(thunk->u1.AddressOfData))->Name);
    }
  }
  return functions;
}

bool Image::Holds(const std::string& text) const {
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(&headers());
  for (WORD i = 0; i < headers().FileHeader.NumberOfSections; ++i, ++section) {
    const char* begin = At<char>(section->VirtualAddress);
    // The raw size may include file padding, and the virtual size may include a tail the file has
    // no bytes for; the smaller of the two stays within both.
    const char* end = begin + std::min(section->Misc.VirtualSize, section->SizeOfRawData);
    if (std::search(begin, end, text.begin(), text.end()) != end) {
      return true;
    }
  }
  return false;
}

std::string Image::Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace test_support
