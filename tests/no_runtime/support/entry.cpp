// The entry point of a test program with no C runtime: the one the linker
// looks for in a console program, which the runtime's start-up code would
// otherwise provide. Hands wmain its arguments and exits with its status.

#include <windows.h>

#include <shellapi.h>

int wmain(int argc, wchar_t** argv);

extern "C" void mainCRTStartup() {
  int argc = 0;
  wchar_t** const argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  ExitProcess(argv != nullptr ? static_cast<UINT>(wmain(argc, argv)) : 125u);
}
