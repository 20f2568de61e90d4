#include "support/process_counts.h"

#include <windows.h>

#include <tlhelp32.h>

namespace test_support {

long long HeapBytesInUse() {
  constexpr DWORD kMostHeaps = 512;
  static HANDLE heaps[kMostHeaps];  // outside the stack, as below
  const DWORD count = GetProcessHeaps(kMostHeaps, heaps);
  long long total = 0;
  for (DWORD i = 0; i < count && i < kMostHeaps; ++i) {
    HeapLock(heaps[i]);
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        total += entry.cbData;
      }
    }
    HeapUnlock(heaps[i]);
  }
  return total;
}

// Wine hands handles out densely from the lowest free value, so the probe
// stops 4,096 values past the last valid one.
long long HandleCount() {
  long long count = 0;
  DWORD flags = 0;
  for (ULONG_PTR value = 4, lastValid = 0; value < lastValid + 4 * 4096; value += 4) {
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      lastValid = value;
    }
  }
  return count;
}

long long ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return -1;
  }
  long long count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  }
  CloseHandle(snapshot);
  return count;
}

long long FreeTlsIndexes() {
  // Outside the stack, which would need the runtime's stack probe for it.
  constexpr long long kMostIndexes = 4096;
  static DWORD taken[kMostIndexes];
  long long count = 0;
  for (DWORD index = TlsAlloc(); index != TLS_OUT_OF_INDEXES && count < kMostIndexes;
       index = TlsAlloc()) {
    taken[count++] = index;
  }
  for (long long i = 0; i < count; ++i) {
    TlsFree(taken[i]);
  }
  return count;
}

long long NextFlsIndex() {
  const DWORD index = FlsAlloc(nullptr);
  FlsFree(index);
  return index;
}

}  // namespace test_support
