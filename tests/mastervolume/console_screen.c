/* console_screen PROGRAM [ARGUMENT...]: runs the program with stdout and
   stderr on this process's console, then prints what the console shows, row
   by row, in UTF-8, and exits with the program's exit code. Started with a
   console of its own and no window (under Wine, conhost without a window),
   it shows what a user would read on a console. */

#include <windows.h>

static void Print(const wchar_t *text, int length) {
  char utf8[4096];
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof utf8, NULL, NULL);
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8, (DWORD)size, &written, NULL);
}

/* This program's command line after its own name: the program's, as quoted. */
static wchar_t *ProgramsCommandLine(void) {
  wchar_t *line = GetCommandLineW();
  if (*line == L'"') {
    for (++line; *line != L'\0' && *line != L'"'; ++line) {
    }
    if (*line == L'"') {
      ++line;
    }
  } else {
    for (; *line != L'\0' && *line != L' ' && *line != L'\t'; ++line) {
    }
  }
  while (*line == L' ' || *line == L'\t') {
    ++line;
  }
  return line;
}

static int Fail(const wchar_t *what) {
  Print(what, lstrlenW(what));
  return 125;
}

int wmain(void) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                    OPEN_EXISTING, 0, NULL);
  /* Rows wide enough that no line of the program's wraps; as many as the
     window shows, at least. */
  CONSOLE_SCREEN_BUFFER_INFO shown;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &shown)) {
    return Fail(L"console_screen: no console to run the program on\n");
  }
  const COORD size = {1000, shown.dwSize.Y};
  if (!SetConsoleScreenBufferSize(screen, size)) {
    return Fail(L"console_screen: the console would not widen\n");
  }
  STARTUPINFOW startup = {0};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, ProgramsCommandLine(), NULL, NULL, TRUE, 0, NULL, NULL, &startup,
                      &process)) {
    return Fail(L"console_screen: the program did not start\n");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  GetConsoleScreenBufferInfo(screen, &shown);
  for (SHORT row = 0; row < shown.dwCursorPosition.Y || (row == shown.dwCursorPosition.Y &&
                                                         shown.dwCursorPosition.X > 0);
       ++row) {
    static wchar_t text[1001];
    DWORD read = 0;
    const COORD start = {0, row};
    ReadConsoleOutputCharacterW(screen, text, size.X, start, &read);
    while (read > 0 && text[read - 1] == L' ') {
      --read;
    }
    text[read++] = L'\n';
    Print(text, (int)read);
  }
  return (int)exitCode;
}
