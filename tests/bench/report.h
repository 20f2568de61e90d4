#pragma once

// The figures of one run, for one architecture: a table on stdout, and the
// same figures as JSON.

#include <cstdio>
#include <string>
#include <vector>

#include "measure.h"

namespace bench {

struct CallRow {
  std::string coreAudio;   // fake or Wine
  std::string apartment;   // none or STA: the calling thread's, before the call
  std::string call;        // get or set
  CallFigures figures;
};

struct ThreadRow {
  std::string coreAudio;
  std::string apartment;
  int threads = 0;
  double callsPerSecond[2] = {};  // A, B
};

struct LoadRow {
  std::string cycle;  // load+get+free or load+free
  LoadFigures figures;
};

struct Report {
  bool quick = false;  // a few rounds of everything: the figures measure nothing
  std::string date;    // YYYY-MM-DD
  int cores = 0;
  std::string arch;         // x86 or x64
  long long dllBytes = 0;  // of quorbelmitrane.dll
  std::vector<CallRow> calls;
  std::vector<ThreadRow> threads;
  std::vector<LoadRow> loads;
};

void PrintTable(const Report& report, std::FILE* out);
// False when the file cannot be written.
bool WriteJson(const Report& report, const std::string& path);

}  // namespace bench
