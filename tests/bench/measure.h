#pragma once

// Times the variants of variants.h with QueryPerformanceCounter, on threads of the
// benchmark's own, each in a chosen apartment and with the fake Core Audio's
// activation context or without it (Wine's own Core Audio).

#include <windows.h>

#include "support/test_support.h"

namespace bench {

enum class Variant { Library, Inline, Cached };  // A, B, C
constexpr int kVariantCount = 3;
const char* Letter(Variant variant);

// Microseconds per call.
struct Spread {
  double median = 0;
  double p95 = 0;
};

struct CallFigures {
  Spread perCall[kVariantCount];
  int answer[kVariantCount] = {};  // what each variant answered; every call answered alike
  long rounds = 0;
};

// One get (bSet == 0) or set through every variant, on a new thread in the given
// apartment (None or Sta), with fakeContext active on it unless it is null.
// Rounds run for about `seconds` (at least a few); each takes one sample of
// every variant, in an order that changes from round to round so that drift and
// warm caches fall on all variants alike. A sample is the mean of a batch of calls
// long enough for the counter's resolution; A and B take batches of one size.
// Throws std::runtime_error when a variant fails to answer alike every time.
CallFigures MeasureCalls(VistaSoundVolumeProc library, HANDLE fakeContext,
                         test_support::Apartment apartment, int bSet, double seconds);

struct ThreadFigures {
  double callsPerSecond[2] = {};  // A and B, all threads together
};

// Gets per second of `threads` threads calling at once, each in the given
// apartment: the same threads run `phases` phases of about phaseSeconds, A and
// B taking turns, and each variant's figure is its median phase.
ThreadFigures CallsPerSecond(VistaSoundVolumeProc library, HANDLE fakeContext,
                             test_support::Apartment apartment, int threads, int phases,
                             double phaseSeconds);

// What a host pays to load the DLL, against plain_c_volume.dll, a plain C DLL
// with the same platform calls: microseconds per cycle of LoadLibrary (by full
// path), GetProcAddress, one get (withGet) and FreeLibrary, median over rounds
// in which the two take turns, on a new thread in an STA with fakeContext
// active. Neither DLL may be loaded already: the cycle would load nothing.
struct LoadFigures {
  double dll = 0;
  double control = 0;
  long rounds = 0;
};
LoadFigures MeasureLoads(HANDLE fakeContext, bool withGet, double seconds);

}  // namespace bench
