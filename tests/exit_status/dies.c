/* Writes "dying" on stdout, then ends as DIE_AS says, as a program with a bug
 * does: "access-violation" writes through a null pointer (0xC0000005),
 * "exception" raises the exception 0xE0000042, "exit-7" exits with 7. No
 * handler of its own catches either exception: the system ends the process
 * with the exception's code as its exit status. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
  const char *how = getenv("DIE_AS");
  puts("dying");
  fflush(stdout);
  if (how && strcmp(how, "access-violation") == 0) {
    *(volatile int *)NULL = 1;
  } else if (how && strcmp(how, "exception") == 0) {
    RaiseException(0xE0000042, EXCEPTION_NONCONTINUABLE, 0, NULL);
  } else if (how && strcmp(how, "exit-7") == 0) {
    return 7;
  }
  fputs("DIE_AS: access-violation, exception or exit-7\n", stderr);
  return 2;
}
