/*
 * Runs a program's test cases one after another, counts failed checks and prints text and numbers
 * without a C runtime's formatting. The Write overloads build their characters in stack buffers
 * and end in WriteBytes, which sends them to stdout or to the handle an OutputTo has put in place.
 * Check adds to a failure count that RunCases clears before each case and reads after it, so a
 * case must wait for its threads before it returns.
 */
#include "support/report.h"

namespace no_runtime {
namespace {

// The failures of the running case. Cases run on the main thread; a check
// made on another thread while the main one waits for it counts as well.
volatile LONG g_failures = 0;

// Where Write() writes; null: stdout.
HANDLE g_output = nullptr;

void WriteBytes(const char* bytes, DWORD length) {
  DWORD written = 0;
  WriteFile(g_output != nullptr ? g_output : GetStdHandle(STD_OUTPUT_HANDLE), bytes, length,
            &written, nullptr);
}

}  // namespace

OutputTo::OutputTo(HANDLE file) : previous_(g_output) {
  g_output = file;
}

// Restores the handle found at construction, so nested redirections must end in reverse order. The
// file stays open; closing it is left to its owner.
OutputTo::~OutputTo() {
  g_output = previous_;
}

void Write(const char* text) {
  DWORD length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  WriteBytes(text, length);
}

void Write(const wchar_t* text) {
  char narrow[2] = {0, 0};
  for (; *text != L'\0'; ++text) {
    // Each UTF-16 unit outside ASCII becomes one question mark, so a surrogate pair prints two.
    narrow[0] = *text < 128 ? static_cast<char>(*text) : '?';
    Write(narrow);
  }
}

void Write(long long number) {
  char digits[24];
  int at = sizeof digits;
  digits[--at] = '\0';
  const bool negative = number < 0;
  // Negating as unsigned also holds for the lowest long long, whose magnitude has no signed
  // counterpart.
  unsigned long long magnitude =
      negative ? 0ull - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) {
    digits[--at] = '-';
  }
  Write(digits + at);
}

void Write(Hex number) {
  char digits[20];
  int at = sizeof digits;
  digits[--at] = '\0';
  do {
    digits[--at] = "0123456789abcdef"[number.value % 16];
    number.value /= 16;
  } while (number.value != 0);
  digits[--at] = 'x';
  digits[--at] = '0';
  Write(digits + at);
}

void Write(float number) {
  UINT32 bits;
  __builtin_memcpy(&bits, &number, sizeof bits);
  // NaN differs from itself, and infinity minus infinity is NaN, which differs from zero.
  if (number != number || number - number != 0.0f) {
    Write("not finite");
  } else {
    const double value = number;
    const double magnitude = value < 0 ? -value : value;
    const long long whole = static_cast<long long>(magnitude);
    long long billionths = static_cast<long long>((magnitude - whole) * 1e9 + 0.5);
    Write(value < 0 ? "-" : "");
    Write(whole + billionths / 1000000000);
    Write(".");
    char places[10];
    billionths %= 1000000000;
    for (int i = 8; i >= 0; --i) {
      places[i] = static_cast<char>('0' + billionths % 10);
      billionths /= 10;
    }
    places[9] = '\0';
    Write(places);
  }
  // The bits tell apart values whose decimals look alike: -0.0f prints as 0.000000000
  // (0x80000000).
  Write(" (");
  Write(Hex{bits});
  Write(")");
}

bool Check(bool holds, const char* what, const char* file, int line) {
  if (!holds) {
    InterlockedIncrement(&g_failures);
    Say("  FAILED: ", what, " (", file, ":", line, ")");
  }
  return holds;
}

int RunCases(const Case* cases, int count, int argc, wchar_t** argv) {
  const wchar_t* const only = argc > 1 ? argv[1] : nullptr;
  int failed = 0;
  int run = 0;
  for (int i = 0; i < count; ++i) {
    if (only != nullptr) {
      const char* name = cases[i].name;
      const wchar_t* wanted = only;
      while (*name != '\0' && *wanted == static_cast<wchar_t>(*name)) {
        ++name;
        ++wanted;
      }
      // Both must end together, so a mere prefix of a case's name selects nothing.
      if (*name != '\0' || *wanted != L'\0') {
        continue;
      }
    }
    Say("[ RUN    ] ", cases[i].name);
    g_failures = 0;
    cases[i].run();
    ++run;
    if (g_failures != 0) {
      ++failed;
      Say("[ FAILED ] ", cases[i].name);
    } else {
      Say("[     OK ] ", cases[i].name);
    }
  }
  if (run == 0) {
    Say("no case is named so");
    return 125;
  }
  Say(run - failed, " passed, ", failed, " failed");
  return failed;
}

}  // namespace no_runtime
