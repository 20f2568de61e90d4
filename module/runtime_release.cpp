// Gives back, when the DLL is freed, what the static C++ runtime takes for
// exceptions and would otherwise keep: a host that loads and frees the DLL
// around each call would lose both at every cycle.

#include <windows.h>

namespace __gnu_cxx {
void __freeres() throw();  // GCC's runtime: frees the emergency exception arena
}

// With -Wl,--wrap=__mingwthr_key_dtor the runtime's registration of a TLS
// index for the destructor of its per-thread data (the emulated thread-local
// storage behind the per-thread exception state, taken at the first throw)
// comes here first.
extern "C" int __real___mingwthr_key_dtor(DWORD key, void (*destructor)(void*));

namespace {

DWORD g_runtimeTlsIndex = TLS_OUT_OF_INDEXES;

// Destroyed at process detach, after the runtime has freed the detaching
// thread's per-thread data.
struct RuntimeRelease {
  ~RuntimeRelease() {
    __gnu_cxx::__freeres();
    if (g_runtimeTlsIndex != TLS_OUT_OF_INDEXES) {
      TlsFree(g_runtimeTlsIndex);
    }
  }
} g_runtimeRelease;

}  // namespace

extern "C" int __wrap___mingwthr_key_dtor(DWORD key, void (*destructor)(void*)) {
  g_runtimeTlsIndex = key;
  return __real___mingwthr_key_dtor(key, destructor);
}
