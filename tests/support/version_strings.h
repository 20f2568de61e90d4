#pragma once

// The strings of a version resource, read as Explorer reads them. Shared by
// the GoogleTest tests and the tests with no runtime, so it needs none.

#include <windows.h>

namespace test_support {

// The value of the string `name` (FileVersion, ProductName, ...) of a version
// resource as GetFileVersionInfoW gives it, from the string table of the
// first language and code page that \VarFileInfo\Translation lists; null
// when there is no translation, no such table or no such string.
const wchar_t* VersionString(const void* block, const wchar_t* name);

}  // namespace test_support
