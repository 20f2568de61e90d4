/*
 * Gives the tests their ground: DLLs loaded by full path, a COM class redirected through an
 * activation context, COM statuses and spied calls turned into text, and a probe of the platform's
 * own audio endpoint. ModulePath feeds ProgramFolder, which gives both the DLL loads and the
 * fake's manifest their folder. CallsOf and ComCallsOfOneCall write the same line format
 * separately, so a change of wording in one has to be made in the other. The holder classes throw
 * from their constructors when a step fails, so a finished holder has what its destructor gives
 * back.
 */
#include "support/test_support.h"

#include <comdef.h>
#include <mmdeviceapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

_COM_SMARTPTR_TYPEDEF(IMMDeviceEnumerator, __uuidof(IMMDeviceEnumerator));
_COM_SMARTPTR_TYPEDEF(IMMDevice, __uuidof(IMMDevice));

}  // namespace

void SystemCallFailed(const char* call, HRESULT status) {
  throw std::runtime_error(std::string(call) + " failed: " + StatusName(status));
}

const char* ArchitectureName() {
  return sizeof(void*) == 4 ? "x86" : "x64";
}

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  // A path that does not fit is cut and reported as MAX_PATH, so that length counts as failure;
  // 259 characters is the longest path accepted.
  if (length == 0 || length == MAX_PATH) {
    throw std::runtime_error("GetModuleFileNameW failed");
  }
  return std::wstring(path, length);
}

std::wstring ProgramFolder() {
  const std::wstring program = ModulePath(nullptr);
  // The + 1 keeps the backslash, so callers can append a file name directly.
  return program.substr(0, program.find_last_of(L'\\') + 1);
}

HMODULE LoadFromProgramFolder(const std::wstring& file) {
  return LoadLibraryW((ProgramFolder() + file).c_str());
}

VistaSoundVolumeProc FindFunction(HMODULE module, const char* name) {
  return reinterpret_cast<VistaSoundVolumeProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

Library::Library(const std::wstring& file, const char* function)
    : module_(LoadFromProgramFolder(file)), function_(nullptr) {
  // Narrows unit by unit, which suits ASCII file names only; the result goes into error texts,
  // never into the load.
  const std::string name(file.begin(), file.end());
  if (module_ == nullptr) {
    throw std::runtime_error("cannot load " + name + ", error " + std::to_string(GetLastError()));
  }
  function_ = FindFunction(module_, function);
  if (function_ == nullptr) {
    // The destructor does not run for an object whose constructor throws, so the module is freed
    // here.
    FreeLibrary(module_);
    throw std::runtime_error(name + " does not export " + function);
  }
}

Library::~Library() {
  FreeLibrary(module_);
}

FakeCoreAudio::FakeCoreAudio(const fake_core_audio::Script& script) {
  const std::wstring manifest = ProgramFolder() + L"fake_core_audio.manifest";
  ACTCTXW description{};
  description.cbSize = sizeof description;
  description.lpSource = manifest.c_str();
  context_ = CreateActCtxW(&description);
  if (context_ == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("CreateActCtxW failed, error " + std::to_string(GetLastError()));
  }
  // Activation holds for the calling thread only; other threads need a ThreadScope on context().
  if (!ActivateActCtx(context_, &cookie_)) {
    ReleaseActCtx(context_);
    throw std::runtime_error("ActivateActCtx failed");
  }
  fake_core_audio::Install(script);
}

FakeCoreAudio::~FakeCoreAudio() {
  // The cookie belongs to the thread that activated the context and must be on top of its
  // activation stack, so destroy the holder on that thread, after any ThreadScope opened there
  // later.
  DeactivateActCtx(0, cookie_);
  ReleaseActCtx(context_);
}

FakeCoreAudio::ThreadScope::ThreadScope(HANDLE context) {
  if (context == nullptr) {
    return;
  }
  if (!ActivateActCtx(context, &cookie_)) {
    throw std::runtime_error("ActivateActCtx failed");
  }
  active_ = true;
}

FakeCoreAudio::ThreadScope::~ThreadScope() {
  // After a null context there is no activation to undo, and cookie_ is still 0.
  if (active_) {
    DeactivateActCtx(0, cookie_);
  }
}

const char* ToString(Apartment apartment) {
  switch (apartment) {
    case Apartment::None:
      return "no apartment";
    case Apartment::Sta:
      return "STA";
    case Apartment::Mta:
      return "MTA";
  }
  return "?";
}

const char* TestNameOf(Apartment apartment) {
  switch (apartment) {
    case Apartment::None:
      return "NoApartment";
    case Apartment::Sta:
      return "InSta";
    case Apartment::Mta:
      return "InMta";
  }
  return "?";
}

const char* TestNameOf(Mode mode) {
  return mode == Mode::Set ? "Set" : "Get";
}

std::string StatusName(HRESULT status) {
  switch (status) {
    case S_OK:
      return "S_OK";
    case S_FALSE:
      return "S_FALSE";
    case RPC_E_CHANGED_MODE:
      return "RPC_E_CHANGED_MODE";
    case CO_E_NOTINITIALIZED:
      return "CO_E_NOTINITIALIZED";
  }
  char hex[16];
  // HRESULT is signed, hence the cast; E_FAIL gives "0x80004005", ten characters and a terminator,
  // well within the buffer.
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  return hex;
}

namespace {

std::string ModelName(DWORD coInit) {
  // COINIT_MULTITHREADED is 0, so MTA shows as the missing apartment bit. Other flags follow in
  // decimal: 6 (2 | 4) gives "STA|4".
  std::string name = (coInit & COINIT_APARTMENTTHREADED) ? "STA" : "MTA";
  if (const DWORD others = coInit & ~static_cast<DWORD>(COINIT_APARTMENTTHREADED)) {
    name += "|" + std::to_string(others);
  }
  return name;
}

}  // namespace

std::vector<std::string> CallsOf(const InitializeSpy& spy) {
  std::vector<std::string> calls;
  // count() can run past what the spy stores, so the loop stops at kCapacity; a count of kCapacity
  // + 3 ends with "and 3 more calls".
  for (int i = 0; i < spy.count() && i < InitializeSpy::kCapacity; ++i) {
    const InitializeSpy::Call& call = spy.call(i);
    const std::string counts =
        ", count " + std::to_string(call.countBefore) + " -> " + std::to_string(call.countAfter);
    calls.push_back(call.initialize ? "CoInitializeEx(" + ModelName(call.coInit) + ") -> " +
                                          StatusName(call.status) + counts
                                    : "CoUninitialize" + counts);
  }
  if (spy.count() > InitializeSpy::kCapacity) {
    calls.push_back("and " + std::to_string(spy.count() - InitializeSpy::kCapacity) +
                    " more calls");
  }
  return calls;
}

// S_FALSE still adds an initialization that must be undone, so the STA case goes 1 -> 2 -> 1.
// RPC_E_CHANGED_MODE adds none, so the MTA case stays at 1 and has no CoUninitialize.
std::vector<std::string> ComCallsOfOneCall(Apartment apartment) {
  switch (apartment) {
    case Apartment::None:
      return {"CoInitializeEx(STA) -> S_OK, count 0 -> 1", "CoUninitialize, count 1 -> 0"};
    case Apartment::Sta:
      return {"CoInitializeEx(STA) -> S_FALSE, count 1 -> 2", "CoUninitialize, count 2 -> 1"};
    case Apartment::Mta:
      return {"CoInitializeEx(STA) -> RPC_E_CHANGED_MODE, count 1 -> 1"};
  }
  return {};
}

bool DefaultEndpointRequired() {
  const char* const audio = std::getenv("QUORBELMITRANE_TEST_AUDIO");
  return audio != nullptr && std::strcmp(audio, "required") == 0;
}

DefaultEndpointProbe ProbeDefaultEndpoint() {
  // E_UNEXPECTED stays in place for a step that was never reached.
  DefaultEndpointProbe probe{E_UNEXPECTED, E_UNEXPECTED, false};
  // Capturing probe by reference works because the thread is joined before the function returns.
  std::thread([&probe] {
    const ApartmentScope sta(Apartment::Sta);
    if (FAILED(sta.status())) {
      probe.creation = sta.status();
      return;
    }
    // Released before the apartment closes.
    IMMDeviceEnumeratorPtr enumerator;
    probe.creation = enumerator.CreateInstance(__uuidof(MMDeviceEnumerator));
    if (SUCCEEDED(probe.creation)) {
      IMMDevicePtr device;
      probe.endpoint = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
      probe.device = device != nullptr;
    }
  }).join();
  return probe;
}

}  // namespace test_support
