// foveal's only Objective-C: the workspace, the running application, bundles,
// the run loop and autorelease pools. Built with automatic reference counting;
// each object handed to C++ leaves with a retain of its own
// (__bridge_retained), which the C++ side gives up with CFRelease.

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include "platform/macos/workspace.h"

namespace foveal::macos::workspace {
namespace {

NSRunningApplication* running(CFTypeRef application) { return (__bridge NSRunningApplication*)application; }

CFTypeRef retained(id object) { return (__bridge_retained CFTypeRef)object; }

}  // namespace

CFTypeRef copy_frontmost_application() { return retained([[NSWorkspace sharedWorkspace] frontmostApplication]); }

CFStringRef copy_bundle_identifier(CFTypeRef application) {
    return (__bridge_retained CFStringRef)[running(application) bundleIdentifier];
}

CFURLRef copy_executable_url(CFTypeRef application) {
    return (__bridge_retained CFURLRef)[running(application) executableURL];
}

CFStringRef copy_localized_name(CFTypeRef application) {
    return (__bridge_retained CFStringRef)[running(application) localizedName];
}

pid_t process_identifier(CFTypeRef application) { return [running(application) processIdentifier]; }

CFURLRef copy_bundle_url(CFTypeRef application) { return (__bridge_retained CFURLRef)[running(application) bundleURL]; }

CFTypeRef create_bundle(CFURLRef location) {
    return retained([[NSBundle alloc] initWithURL:(__bridge NSURL*)location]);
}

CFTypeRef copy_info_value(CFTypeRef bundle, CFStringRef key) {
    return retained([(__bridge NSBundle*)bundle objectForInfoDictionaryKey:(__bridge NSString*)key]);
}

void run_loop_slice(double seconds) {
    // The date is autoreleased; its own pool frees it at once.
    @autoreleasepool {
        [[NSRunLoop currentRunLoop] runUntilDate:[NSDate dateWithTimeIntervalSinceNow:seconds]];
    }
}

void in_autorelease_pool(void (*work)(void*), void* context) {
    @autoreleasepool {
        work(context);
    }
}

}  // namespace foveal::macos::workspace
