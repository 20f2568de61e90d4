#pragma once

// Gets (bSet == 0) or sets (any other bSet) the master volume scalar of the
// default render endpoint in the console role. In set mode the level is read
// from *pfLevel; in get mode the platform writes it there. Answers 1 when the
// volume call was made and the platform accepted it, else 0; on 0 the float
// has been neither read nor written. Runs inside the caller's apartment, which
// must already be open; pfLevel must not be null.
int AccessMasterVolume(int bSet, float* pfLevel);
