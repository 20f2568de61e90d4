#pragma once

// The benchmark's figures: one table on stdout, the same figures as JSON, and
// a plain record file through which a run of the other architecture joins in.

#include <cstdio>
#include <string>
#include <vector>

#include "measure.h"

namespace bench {

struct CallRow {
  std::string arch;        // x86 or x64
  std::string coreAudio;   // fake or Wine
  std::string apartment;   // none or STA: the calling thread's, before the call
  std::string call;        // get or set
  CallFigures figures;
};

struct ThreadRow {
  std::string arch;
  std::string coreAudio;
  std::string apartment;
  int threads = 0;
  double callsPerSecond[2] = {};  // A, B
};

struct LoadRow {
  std::string arch;
  std::string cycle;  // load+get+free or load+free
  LoadFigures figures;
};

struct DllSize {
  std::string arch;
  long long bytes = 0;
};

struct Report {
  bool quick = false;  // a few rounds of everything: the figures measure nothing
  std::string date;    // YYYY-MM-DD
  int cores = 0;
  std::vector<DllSize> dlls;
  std::vector<CallRow> calls;
  std::vector<ThreadRow> threads;
  std::vector<LoadRow> loads;
};

void PrintTable(const Report& report, std::FILE* out);
// Each answers false when the file cannot be written.
bool WriteJson(const Report& report, const std::string& path);
bool WriteRecords(const Report& report, const std::string& path);
// Adds the rows of a record file to report; false also for a malformed line.
bool ReadRecords(const std::string& path, Report& report);

}  // namespace bench
