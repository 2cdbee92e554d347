// The window server's session call that foveal's macOS backend makes,
// declared as Apple documents it, for the Linux build against the stand-in.
// Only for tests; never installed.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// The current session's dictionary (Create rule), or NULL outside a
// window-server session.
CFDictionaryRef CGSessionCopyCurrentDictionary(void);

#ifdef __cplusplus
}
#endif
