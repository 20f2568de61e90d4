/*
 * Looks up one named string in a version resource under its first listed translation; the result
 * points into the caller's block, which must outlive it.
 */
#include "support/version_strings.h"

namespace test_support {

const wchar_t* VersionString(const void* block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block, L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
    return nullptr;
  }
  const WORD* const translation = static_cast<const WORD*>(value);
  // \StringFileInfo\<language><code page>\<name>, each in four hex digits.
  wchar_t key[128] = L"\\StringFileInfo\\";
  wchar_t* end = key + lstrlenW(key);
  const WORD parts[] = {translation[0], translation[1]};
  for (const WORD part : parts) {
    // Highest digit first: 0x0409 becomes 0409.
    for (int shift = 12; shift >= 0; shift -= 4) {
      *end++ = L"0123456789abcdef"[(part >> shift) & 0xf];
    }
  }
  *end++ = L'\\';
  // Keeps room for the terminator: 25 of 128 elements are used, so names up to 102 characters fit.
  if (lstrlenW(name) >= key + sizeof key / sizeof key[0] - end) {
    return nullptr;
  }
  lstrcpyW(end, name);
  if (!VerQueryValueW(block, key, &value, &length) || length == 0) {
    return nullptr;
  }
  return static_cast<const wchar_t*>(value);
}

}  // namespace test_support
