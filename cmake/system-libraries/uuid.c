/* libuuid for a target that MinGW-w64 has none for here: the identifiers that
 * the headers below declare with DEFINE_GUID, defined (initguid.h), each in a
 * section of its own that the linker keeps only where it is used; and
 * GUID_NULL, which cguid.h declares as a plain extern. */
#include <initguid.h>

#include <windows.h>

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <ole2.h>

DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
