// desktop_holder READY-FILE: keeps Wine's desktop up for a whole test run.
// Wine starts its desktop process for the first program that needs a window
// (every STA makes one), hands it that program's output streams, and keeps it
// for as long as any program uses the desktop. Under ctest, whose tests
// overlap, the test that happened to start it then waited minutes for its own
// output to close. Started first, with its streams on /dev/null, this program
// is the one the desktop process comes from. It creates READY-FILE once it
// has its window, and ends when the wineserver is stopped.

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 || !CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr)) {
    return 1;
  }
  HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) {
    return 1;
  }
  CloseHandle(ready);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  return 0;
}
