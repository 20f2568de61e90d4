/* quorbelmitrane.dll: reads or sets the master volume of the default playback
 * device (the default render endpoint in the console role) through Core Audio.
 * Link with libquorbelmitrane.dll.a (MinGW) or quorbelmitrane.lib (MSVC), or
 * load the DLL and look the function up by name with VistaSoundVolumeProc.
 * The DLL carries no C++ runtime and sets up nothing at load: any host, C++
 * or not, can load and free it any number of times, and nothing of it stays. */
#ifndef QUORBELMITRANE_H
#define QUORBELMITRANE_H

#ifdef __cplusplus
extern "C" {
#endif

/* bSet == 0 gets: the platform writes the master volume, a scalar from 0 to 1,
 * into *pfLevel. Any other bSet sets *pfLevel, unchanged, as the master volume.
 * Answers 1 when the volume was read or set, and 0 when it was not: no default
 * playback device, the platform refused, pfLevel is NULL, or the calling
 * thread is in the multithreaded apartment. Each call enters a single-threaded
 * apartment on the calling thread with CoInitialize and leaves it before it
 * returns: a thread without COM gets one for the call, a thread already in an
 * STA joins its own, and either is left as it was. */
int __stdcall VistaSoundVolume(int bSet, float *pfLevel);

/* The type of VistaSoundVolume, for GetProcAddress(module, "VistaSoundVolume"). */
typedef int(__stdcall *VistaSoundVolumeProc)(int bSet, float *pfLevel);

#ifdef __cplusplus
}
#endif

#endif /* QUORBELMITRANE_H */
