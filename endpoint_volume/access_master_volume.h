#pragma once

// Gets (bSet == 0) or sets (any other bSet) the master volume scalar of the
// default render endpoint in the console role. In set mode the level is read
// from *pfLevel; in get mode the platform writes it there. Answers 1 when the
// volume call was made and the platform accepted it, else 0. A call that
// answers 0 before it reaches the volume call (no enumerator, device or volume
// interface) has neither read nor written the float; a set the platform
// refused has read it, and a refused get may have had it written. Runs inside
// the caller's apartment, which must already be open; pfLevel must not be null.
int AccessMasterVolume(int bSet, float* pfLevel);
