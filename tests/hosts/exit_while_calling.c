/* Loads quorbelmitrane.dll from its own folder, starts eight threads that call
 * it without end, and once each has answered at least once ends the process
 * while they are inside their calls: with ExitProcess, or by returning from
 * main ("return" as the argument). The loader then kills the threads and
 * detaches the DLL, which must not wait for anything they held.
 * Exit status: 0 ended as asked; 2 the DLL or its function could not be had;
 * 3 a thread could not be started. */
#include <windows.h>

#include <string.h>

#include "quorbelmitrane.h"

#define THREADS 8

static VistaSoundVolumeProc function;
static volatile LONG answered;

static DWORD WINAPI CallWithoutEnd(void *unused) {
  LONG counted = 0;
  (void)unused;
  for (;;) {
    float level = 0.5f;
    function(0, &level);
    if (!counted) {
      counted = 1;
      InterlockedIncrement(&answered);
    }
  }
  return 0;
}

int main(int argc, char **argv) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
  HMODULE dll;
  int thread;
  while (length > 0 && path[length - 1] != L'\\') {
    --length;
  }
  path[length] = L'\0';
  wcscat(path, L"quorbelmitrane.dll");
  dll = LoadLibraryW(path);
  function = dll ? (VistaSoundVolumeProc)(void (*)(void))GetProcAddress(dll, "VistaSoundVolume")
                 : NULL;
  if (!function) {
    return 2;
  }
  for (thread = 0; thread < THREADS; ++thread) {
    HANDLE started = CreateThread(NULL, 0, CallWithoutEnd, NULL, 0, NULL);
    if (!started) {
      return 3;
    }
    CloseHandle(started);
  }
  while (answered < THREADS) {
    Sleep(1);
  }
  if (argc > 1 && strcmp(argv[1], "return") == 0) {
    return 0;
  }
  ExitProcess(0);
}
