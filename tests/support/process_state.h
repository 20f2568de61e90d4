#pragma once

// What a DLL can leave behind in the process that loads it: threads, TLS
// indexes and modules, counted exactly.

#include <set>
#include <string>

namespace test_support {

// The threads of this process.
long long ThreadCount();

// How many more TLS indexes the process could take: every index a freed DLL
// kept is one fewer, wherever it lies. A process has about 1088; once none is
// left, every DLL or runtime that needs one fails.
long long FreeTlsIndexes();

// The file names of the modules loaded in this process, in lower case.
std::set<std::string> LoadedModules();

}  // namespace test_support
