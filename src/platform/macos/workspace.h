// The workspace, bundle and run-loop services, which macOS offers in
// Objective-C only, as foveal's C++ calls them. workspace.mm implements them,
// each with one or two message sends; everything else of the macOS backend is
// C++ over the C interfaces.
//
// Objects cross as Core Foundation references. Every object a function here
// returns is the caller's (Create rule): one CFRelease each, whatever kind of
// object it is. NULL means the platform gave nothing.
#pragma once

#include <sys/types.h>

#include <CoreFoundation/CoreFoundation.h>

namespace foveal::macos::workspace {

// The shared workspace's frontmost running application, or NULL.
CFTypeRef copy_frontmost_application();

// Properties of a running application (as copy_frontmost_application gave it).
CFStringRef copy_bundle_identifier(CFTypeRef application);
CFURLRef copy_executable_url(CFTypeRef application);
CFStringRef copy_localized_name(CFTypeRef application);
pid_t process_identifier(CFTypeRef application);
CFURLRef copy_bundle_url(CFTypeRef application);

// The bundle at `location`, or NULL when none opens there.
CFTypeRef create_bundle(CFURLRef location);
// The value of `key` in the bundle's information dictionary (the localized
// value where there is one), or NULL.
CFTypeRef copy_info_value(CFTypeRef bundle, CFStringRef key);

// Runs the current thread's run loop until `seconds` from now. The
// workspace learns which application is frontmost from notifications that
// only a running run loop delivers.
void run_loop_slice(double seconds);

// What ended run_until_announced.
enum class Woken { announced, input, timeout };

// Runs the current thread's run loop until the workspace announces another
// active application (NSWorkspaceDidActivateApplicationNotification), the
// accessibility observer of the application in front announces another
// focused or main window or a new title, `input` is readable, or `seconds`
// have passed. The observers are made for this wait and gone when it ends.
Woken run_until_announced(int input, double seconds);

// Calls work(context) inside a fresh autorelease pool, drained when work
// returns: whatever the frameworks hand out autoreleased while one line is
// answered is freed before the next line is read. `work` must not throw.
void in_autorelease_pool(void (*work)(void*), void* context);

}  // namespace foveal::macos::workspace
