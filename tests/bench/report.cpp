/*
 * Renders one finished Report twice: as an aligned text table on a stream the caller supplies, and
 * as a JSON object written to a path. Both read the figures through Index, which maps a Variant to
 * its array slot, and derive their ratios with Ratio as they print, so the Report itself holds
 * none. Neither function changes the report or depends on the other having run. They differ where
 * data is lacking: the table leaves out an empty load or thread section, while the JSON keeps it
 * as an empty array.
 */
#include "report.h"

#include <fstream>

namespace bench {
namespace {

// The order in which WriteJson emits the variants. Library must stay first: the comma is written
// before every variant but Library, so another order would open the JSON object with a comma.
constexpr Variant kVariants[kVariantCount] = {Variant::Library, Variant::Inline, Variant::Cached};

double Ratio(double numerator, double denominator) {
  return denominator > 0 ? numerator / denominator : 0;
}

// The enumerators' values 0, 1 and 2 are the slots of perCall and answer, so they must stay below
// kVariantCount.
int Index(Variant variant) {
  return static_cast<int>(variant);
}

// A 0 is what CallVolume returns for a failed HRESULT. Figures left at their defaults also hold 0
// and count as refused.
bool AnyRefused(const CallFigures& figures) {
  for (int answer : figures.answer) {
    if (answer == 0) {
      return true;
    }
  }
  return false;
}

// Shared by both outputs. It holds no quote or backslash, so it can go into a JSON string as it
// is, and no final full stop, since the table adds its own.
constexpr const char* kQuickWarning =
    "--quick: a few rounds of each case, to show that it all runs; these figures measure nothing";

}  // namespace

void PrintTable(const Report& report, std::FILE* out) {
  if (report.quick) {
    std::fprintf(out, "%s.\n", kQuickWarning);
  }
  std::fprintf(out,
               "quorbelmitrane benchmark, %s, %s, %d cores; quorbelmitrane.dll %lld bytes\n"
               "A: VistaSoundVolume through the DLL; B: the same platform calls inline; "
               "C: the volume call on a kept interface.\n"
               "A/B, the DLL against the same calls inline, measures only the DLL's boundary and its "
               "holders; the news is in A/C (the DLL against the platform's own cost), the threads "
               "table and the load rows.\n"
               "Microseconds per call, median and 95th percentile over interleaved rounds.\n\n",
               report.arch.c_str(), report.date.c_str(), report.cores, report.dllBytes);
  // The widths here must match those of the row format below, or the columns drift apart.
  std::fprintf(out, "%-10s %-9s %-4s %9s %9s %9s %9s %9s %9s %7s %8s\n", "Core Audio",
               "apartment", "call", "A median", "A p95", "B median", "B p95", "C median", "C p95",
               "A/B", "A/C");
  // Gathered over all rows so that the footnote is printed once, below the table.
  bool refused = false;
  for (const CallRow& row : report.calls) {
    const CallFigures& f = row.figures;
    const Spread& a = f.perCall[Index(Variant::Library)];
    const Spread& b = f.perCall[Index(Variant::Inline)];
    const Spread& c = f.perCall[Index(Variant::Cached)];
    const bool rowRefused = AnyRefused(f);
    refused = refused || rowRefused;
    // C is the volume call alone and so far smaller, hence its third decimal. A/C is large and
    // printed whole: 250.00 over 0.125 shows as 2000.
    std::fprintf(out, "%-10s %-9s %-4s %9.2f %9.2f %9.2f %9.2f %9.3f %9.3f %7.3f %8.0f%s\n",
                 row.coreAudio.c_str(), row.apartment.c_str(), row.call.c_str(),
                 a.median, a.p95, b.median, b.p95, c.median, c.p95, Ratio(a.median, b.median),
                 Ratio(a.median, c.median), rowRefused ? " *" : "");
  }
  if (refused) {
    std::fprintf(out, "* the call answered 0 on every variant (it set nothing), and was timed all "
                      "the same. Known of Wine 8.0: its SetMasterVolumeLevelScalar answers "
                      "E_NOTIMPL.\n");
  }

  if (!report.loads.empty()) {
    std::fprintf(out, "\nWhat a host pays to load it: microseconds per cycle (LoadLibrary, "
                      "GetProcAddress, a get on the fake on an STA thread, FreeLibrary), median of "
                      "interleaved rounds, against plain_c_volume.dll, the same platform calls in "
                      "plain C.\n\n");
    std::fprintf(out, "%-14s %9s %9s %9s\n", "cycle", "DLL", "plain C", "DLL/C");
    for (const LoadRow& row : report.loads) {
      // Above 1 the DLL costs more: 300 against 240 microseconds prints 1.250.
      std::fprintf(out, "%-14s %9.2f %9.2f %9.3f\n", row.cycle.c_str(),
                   row.figures.dll, row.figures.control, Ratio(row.figures.dll, row.figures.control));
    }
  }

  // Leaves the function, not just this section, so anything printed after the threads table would
  // be skipped too.
  if (report.threads.empty()) {
    return;
  }
  std::fprintf(out, "\nThreads getting at once: calls per second, all threads together; "
                    "A/B of the calls per second (below 1 where A makes fewer).\n\n");
  std::fprintf(out, "%-10s %-9s %7s %11s %11s %7s\n", "Core Audio", "apartment", "threads", "A",
               "B", "A/B");
  // These are rates, not times, so the ratio reads the other way round: 80000 against 100000 calls
  // per second prints 0.800, and A is the slower.
  for (const ThreadRow& row : report.threads) {
    std::fprintf(out, "%-10s %-9s %7d %11.0f %11.0f %7.3f\n", row.coreAudio.c_str(), row.apartment.c_str(), row.threads, row.callsPerSecond[0],
                 row.callsPerSecond[1], Ratio(row.callsPerSecond[0], row.callsPerSecond[1]));
  }
}

bool WriteJson(const Report& report, const std::string& path) {
  std::ofstream out(path);
  out << "{\n  \"quick\": " << (report.quick ? "true" : "false") << ",\n";
  // The key is present only in a quick run, so a reader of the JSON has to treat it as optional.
  if (report.quick) {
    out << "  \"warning\": \"" << kQuickWarning << "\",\n";
  }
  out << "  \"arch\": \"" << report.arch << "\",\n  \"date\": \"" << report.date
      << "\",\n  \"cores\": " << report.cores << ",\n  \"dll_bytes\": " << report.dllBytes
      << ",\n  \"calls\": [";
  for (size_t i = 0; i < report.calls.size(); ++i) {
    const CallRow& row = report.calls[i];
    const CallFigures& f = row.figures;
    // The comma goes before every element but the first, so that none trails after the last, which
    // JSON forbids. The same holds for the two arrays below.
    out << (i ? "," : "") << "\n    {\"core_audio\": \"" << row.coreAudio
        << "\", \"apartment\": \"" << row.apartment << "\", \"call\": \""
        << row.call << "\", \"rounds\": " << f.rounds << ",\n     \"microseconds_per_call\": {";
    // Doubles are written with the stream's default of six significant digits: 1234.5678 becomes
    // 1234.57.
    for (Variant variant : kVariants) {
      const Spread& s = f.perCall[Index(variant)];
      out << (variant != Variant::Library ? ", " : "") << '"' << Letter(variant)
          << "\": {\"median\": " << s.median << ", \"p95\": " << s.p95 << '}';
    }
    out << "},\n     \"answers\": {";
    for (Variant variant : kVariants) {
      out << (variant != Variant::Library ? ", " : "") << '"' << Letter(variant) << "\": "
          << f.answer[Index(variant)];
    }
    const double a = f.perCall[Index(Variant::Library)].median;
    out << "}, \"A/B\": " << Ratio(a, f.perCall[Index(Variant::Inline)].median)
        << ", \"A/C\": " << Ratio(a, f.perCall[Index(Variant::Cached)].median) << '}';
  }
  out << "\n  ],\n  \"threads\": [";
  for (size_t i = 0; i < report.threads.size(); ++i) {
    const ThreadRow& row = report.threads[i];
    out << (i ? "," : "") << "\n    {\"core_audio\": \"" << row.coreAudio
        << "\", \"apartment\": \"" << row.apartment << "\", \"threads\": " << row.threads << ", \"calls_per_second\": {\"A\": "
        << row.callsPerSecond[0] << ", \"B\": " << row.callsPerSecond[1]
        << "}, \"A/B\": " << Ratio(row.callsPerSecond[0], row.callsPerSecond[1]) << '}';
  }
  out << "\n  ],\n  \"loads\": [";
  for (size_t i = 0; i < report.loads.size(); ++i) {
    const LoadRow& row = report.loads[i];
    out << (i ? "," : "") << "\n    {\"cycle\": \"" << row.cycle
        << "\", \"rounds\": " << row.figures.rounds
        << ", \"microseconds_per_cycle\": {\"DLL\": " << row.figures.dll
        << ", \"plain_c\": " << row.figures.control
        << "}, \"DLL/plain_c\": " << Ratio(row.figures.dll, row.figures.control) << '}';
  }
  out << "\n  ]\n}\n";
  // Closing flushes what is still buffered, and a failure there shows only afterwards, so the
  // check has to follow it. A file that never opened is caught here too: the stream's fail state
  // stays set and the writes above do nothing.
  out.close();
  return !out.fail();
}

}  // namespace bench
