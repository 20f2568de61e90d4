/* A C program linked against an import library of quorbelmitrane.dll, built
 * either with MinGW against libquorbelmitrane.dll.a or the MSVC way against
 * quorbelmitrane.lib. The loader binds VistaSoundVolume at start-up, so the
 * program runs only if the import library names the DLL's export. Run beside
 * the fake Core Audio, it reads the level and sets it back. Built the MSVC
 * way, or with IMPORT_HOST_NO_RUNTIME where MinGW has no C runtime (arm64),
 * it has none.
 * Exit status: 0 done; 1 get answered 0; 2 set answered 0. */
#include "quorbelmitrane.h"

static unsigned ReadAndSetBack(void) {
  float level = -1.0f;
  if (VistaSoundVolume(0, &level) != 1) {
    return 1;
  }
  /* The fake accepts only the level it reports: -1 here would mean that get
     wrote nothing. */
  return VistaSoundVolume(1, &level) == 1 ? 0 : 2;
}

#if defined(_MSC_VER) || defined(IMPORT_HOST_NO_RUNTIME)
/* Linked with no C runtime: an entry point of its own, and (the MSVC ABI) the
   symbol asked of a program that uses floating point. */
#ifdef _MSC_VER
int _fltused;
#endif
__declspec(dllimport) void __stdcall ExitProcess(unsigned exitCode);

void HostEntry(void) {
  ExitProcess(ReadAndSetBack());
}
#else
int main(void) {
  return (int)ReadAndSetBack();
}
#endif
