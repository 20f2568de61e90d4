#pragma once

// What a DLL can leave behind in the process that loads it: threads, TLS
// indexes and the rest of process_counts.h, and modules, counted exactly.

#include <set>
#include <string>

#include "support/process_counts.h"

namespace test_support {

// The file names of the modules loaded in this process, in lower case.
std::set<std::string> LoadedModules();

}  // namespace test_support
