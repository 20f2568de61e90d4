/*
 * Runs one load, call and free of a DLL, with the threads kept in step by three promises. The
 * first hands the function to the caller thread, the second reports that the call is over, and the
 * third lets the threads that outlive the DLL end.
 */
#include "support/load_cycle.h"

#include <future>
#include <thread>

#include "support/test_support.h"

namespace test_support {

LoadCycle LoadCallAndFree(const std::wstring& file, const char* function,
                          const ThreadsAroundALoad& threads,
                          const std::function<int(VistaSoundVolumeProc)>& call,
                          const std::function<void(VistaSoundVolumeProc)>& whileLoaded) {
  LoadCycle cycle;
  std::promise<VistaSoundVolumeProc> loaded;
  std::promise<void> called;
  std::promise<void> freed;
  // Shared, because both the caller and the late thread may wait for it.
  const std::shared_future<void> freedNow = freed.get_future().share();
  std::thread caller([&, loadedFunction = loaded.get_future()]() mutable {
    // With a null function the call is skipped but called is still set, so the loading thread does
    // not wait forever and answer stays -1.
    if (const VistaSoundVolumeProc found = loadedFunction.get()) {
      cycle.answer = call(found);
    }
    called.set_value();
    if (threads.callerOutlivesTheDll) {
      freedNow.wait();
    }
  });

  const HMODULE module = LoadFromProgramFolder(file);
  const VistaSoundVolumeProc found = module != nullptr ? FindFunction(module, function) : nullptr;
  cycle.loaded = found != nullptr;
  loaded.set_value(found);
  called.get_future().wait();
  if (!threads.callerOutlivesTheDll) {
    caller.join();
  }
  if (cycle.loaded && whileLoaded) {
    whileLoaded(found);
  }
  std::thread late;
  if (threads.threadStartedWhileLoaded) {
    late = std::thread([freedNow] { freedNow.wait(); });
  }
  if (module != nullptr) {
    cycle.freed = FreeLibrary(module) != FALSE;
    // GetModuleHandleW adds no reference, so the check itself cannot keep the DLL loaded.
    cycle.goneAfterFree = GetModuleHandleW(file.c_str()) == nullptr;
  }
  freed.set_value();
  if (late.joinable()) {
    late.join();
  }
  if (caller.joinable()) {
    caller.join();
  }
  return cycle;
}

}  // namespace test_support
