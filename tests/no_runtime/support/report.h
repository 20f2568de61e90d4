#pragma once

// What a test program with no C runtime says and checks: lines on stdout
// (WriteFile: there is no printf), checks that report the values they
// compared, and cases run one after the other, all of them or the one named.

#include <windows.h>

namespace no_runtime {

// A value written in hexadecimal, such as an HRESULT.
struct Hex {
  unsigned long long value;
  bool operator==(const Hex& other) const { return value == other.value; }
};

void Write(const char* text);
void Write(const wchar_t* text);  // ASCII only; others as '?'
void Write(long long number);
void Write(Hex number);
void Write(float number);  // its decimal to 9 places, then its bits in hex
inline void Write(bool value) { Write(value ? "true" : "false"); }
inline void Write(int number) { Write(static_cast<long long>(number)); }
inline void Write(long number) { Write(static_cast<long long>(number)); }
inline void Write(unsigned number) { Write(static_cast<long long>(number)); }
inline void Write(unsigned long number) { Write(static_cast<long long>(number)); }

// Sends what Write() writes to a file instead of stdout while it lives.
class OutputTo {
 public:
  explicit OutputTo(HANDLE file);
  ~OutputTo();
  OutputTo(const OutputTo&) = delete;
  OutputTo& operator=(const OutputTo&) = delete;

 private:
  HANDLE previous_;
};

// Write()s each part, then ends the line.
template <typename... Parts>
void Say(const Parts&... parts) {
  (Write(parts), ...);
  Write("\n");
}

// Records a failure of the running case unless `holds`; answers `holds`.
bool Check(bool holds, const char* what, const char* file, int line);

// Records a failure unless actual == expected, saying both.
template <typename Actual, typename Expected>
bool CheckEqual(const Actual& actual, const Expected& expected, const char* actualText,
                const char* expectedText, const char* file, int line) {
  if (actual == expected) {
    return true;
  }
  Check(false, actualText, file, line);
  Say("    is ", actual, ", not ", expected, " (", expectedText, ")");
  return false;
}

#define NR_CHECK(condition) ::no_runtime::Check((condition), #condition, __FILE__, __LINE__)
#define NR_CHECK_EQ(actual, expected) \
  ::no_runtime::CheckEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__)

// One case of a test program.
struct Case {
  const char* name;
  void (*run)();
};

// Runs every case, or the one named by the first argument, saying how each
// went; answers the number of cases that failed (the program's exit status).
int RunCases(const Case* cases, int count, int argc, wchar_t** argv);
template <int kCount>
int RunCases(const Case (&cases)[kCount], int argc, wchar_t** argv) {
  return RunCases(cases, kCount, argc, argv);
}

}  // namespace no_runtime
