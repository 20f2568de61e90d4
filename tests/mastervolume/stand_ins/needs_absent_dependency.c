/* A DLL that imports from another (absent_dependency.dll): copied without
 * it, the loader cannot find what it needs, and so it does not load. */
__declspec(dllimport) int PlainFunction(void);

__declspec(dllexport) int NeedsPlainFunction(void) { return PlainFunction(); }
