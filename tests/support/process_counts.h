#pragma once

// What a DLL can leave behind in the process that loads it, counted exactly
// with the system's own calls: no C or C++ runtime is needed, so that the
// tests with no runtime (no_runtime/) count alike.

namespace test_support {

// The bytes of the busy entries of every heap of the process (HeapWalk), the C
// runtime's among them. Not to be called by two threads at once.
long long HeapBytesInUse();

// The handles the process holds, each value probed: Wine's GetProcessHandleCount
// always answers 0.
long long HandleCount();

// The threads of this process.
long long ThreadCount();

// How many more TLS indexes the process could take: every index a freed DLL
// kept is one fewer, wherever it lies. A process has about 1088; once none is
// left, every DLL or runtime that needs one fails. Not to be called by two
// threads at once.
long long FreeTlsIndexes();

// The FLS index the process would be given next.
long long NextFlsIndex();

}  // namespace test_support
