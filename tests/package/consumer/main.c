/* Reads the level through the import library, then sets it back through
 * GetProcAddress (loaded_by_name.cpp). */
#include <quorbelmitrane.h>
#include <stdio.h>

int SetByName(float level);

int main(void) {
  float level = -1.0f;
  if (VistaSoundVolume(0, &level) != 1) {
    fputs("consumer: VistaSoundVolume could not read the volume\n", stderr);
    return 1;
  }
  if (SetByName(level) != 1) {
    fprintf(stderr, "consumer: VistaSoundVolume found by name could not set %g\n", level);
    return 1;
  }
  printf("consumer: read and set back %g\n", level);
  return 0;
}
