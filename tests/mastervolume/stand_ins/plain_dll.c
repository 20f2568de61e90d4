/* A DLL that loads anywhere and does nothing: built for the other
 * architecture, it stands in for a quorbelmitrane.dll of that architecture;
 * built for this one, it is the DLL that needs_absent_dependency.dll imports
 * and that the tests leave out. */
__declspec(dllexport) int PlainFunction(void) { return 1; }
