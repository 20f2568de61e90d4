#pragma once

// One load of a DLL with threads coming and going around it, as a host's do:
// a thread that started before the load calls the DLL (a thread the DLL never
// saw attach) and ends before the DLL is freed, or outlives it as a thread
// pool's threads do; and, if asked, a thread that starts while the DLL is
// loaded ends after it left (an attach without a detach).

#include <quorbelmitrane.h>

#include <functional>
#include <string>

namespace test_support {

struct ThreadsAroundALoad {
  bool callerOutlivesTheDll = false;      // the caller ends after FreeLibrary, not before
  bool threadStartedWhileLoaded = false;  // a thread starts after the call, ends after FreeLibrary
};

struct LoadCycle {
  bool loaded = false;         // LoadLibrary gave the module, and it exports the function
  int answer = -1;             // what the call answered; -1 when nothing was called
  bool freed = false;          // FreeLibrary succeeded
  bool goneAfterFree = false;  // and no module of the DLL's name was left loaded
};

// Loads `file` from ProgramFolder() while the caller thread waits, hands it
// `function`, and has it make `call`; then runs `whileLoaded` with the
// function on this thread (once the caller has ended, unless it outlives the
// DLL) and frees the DLL.
LoadCycle LoadCallAndFree(const std::wstring& file, const char* function,
                          const ThreadsAroundALoad& threads,
                          const std::function<int(VistaSoundVolumeProc)>& call,
                          const std::function<void(VistaSoundVolumeProc)>& whileLoaded = nullptr);

}  // namespace test_support
