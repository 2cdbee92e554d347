// foveal's only Objective-C: the workspace, the running application, bundles,
// the run loop and autorelease pools. Built with automatic reference counting;
// each object handed to C++ leaves with a retain of its own
// (__bridge_retained), which the C++ side gives up with CFRelease.

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <ApplicationServices/ApplicationServices.h>

#include <initializer_list>

#include "platform/macos/workspace.h"

// Told of every activation while a wait runs; stops the run loop.
@interface FovealActivationWatch : NSObject {
@public
    bool announced;
}
- (void)activated:(NSNotification*)notification;
@end

@implementation FovealActivationWatch
- (void)activated:(NSNotification*)notification {
    (void)notification;
    announced = true;
    CFRunLoopStop(CFRunLoopGetCurrent());
}
@end

namespace foveal::macos::workspace {
namespace {

NSRunningApplication* running(CFTypeRef application) { return (__bridge NSRunningApplication*)application; }

CFTypeRef retained(id object) { return (__bridge_retained CFTypeRef)object; }

struct WaitFlags {
    bool announced = false;
    bool readable = false;
};

void stop_for(bool& flag) {
    flag = true;
    CFRunLoopStop(CFRunLoopGetCurrent());
}

void accessibility_announced(AXObserverRef, AXUIElementRef, CFStringRef, void* flags) {
    stop_for(static_cast<WaitFlags*>(flags)->announced);
}

void input_readable(CFFileDescriptorRef, CFOptionFlags, void* flags) {
    stop_for(static_cast<WaitFlags*>(flags)->readable);
}

// The front application's observer for one wait: its focused and main
// window changing, and a title changing (the application's, and its focused
// window's, which some applications alone announce on).
class FrontObserver {
public:
    FrontObserver(pid_t pid, WaitFlags& flags) {
        if (pid <= 0 || AXObserverCreate(pid, accessibility_announced, &observer_) != kAXErrorSuccess) {
            observer_ = nullptr;
            return;
        }
        application_ = AXUIElementCreateApplication(pid);
        for (CFStringRef notice :
             {kAXFocusedWindowChangedNotification, kAXMainWindowChangedNotification, kAXTitleChangedNotification})
            AXObserverAddNotification(observer_, application_, notice, &flags);
        if (AXUIElementCopyAttributeValue(application_, kAXFocusedWindowAttribute, &window_) != kAXErrorSuccess)
            window_ = nullptr;
        if (window_)
            AXObserverAddNotification(observer_, static_cast<AXUIElementRef>(window_), kAXTitleChangedNotification,
                                      &flags);
        CFRunLoopAddSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(observer_), kCFRunLoopDefaultMode);
    }
    ~FrontObserver() {
        if (observer_) {
            CFRunLoopRemoveSource(CFRunLoopGetCurrent(), AXObserverGetRunLoopSource(observer_), kCFRunLoopDefaultMode);
            CFRelease(observer_);
        }
        if (window_) CFRelease(window_);
        if (application_) CFRelease(application_);
    }
    FrontObserver(const FrontObserver&) = delete;
    FrontObserver& operator=(const FrontObserver&) = delete;

private:
    AXObserverRef observer_ = nullptr;
    AXUIElementRef application_ = nullptr;
    CFTypeRef window_ = nullptr;
};

// Standard input as a run-loop source for one wait, its descriptor left open.
class InputSource {
public:
    InputSource(int input, WaitFlags& flags) {
        if (input < 0) return;
        CFFileDescriptorContext context{0, &flags, nullptr, nullptr, nullptr};
        descriptor_ = CFFileDescriptorCreate(kCFAllocatorDefault, input, false, input_readable, &context);
        if (!descriptor_) return;
        CFFileDescriptorEnableCallBacks(descriptor_, kCFFileDescriptorReadCallBack);
        source_ = CFFileDescriptorCreateRunLoopSource(kCFAllocatorDefault, descriptor_, 0);
        if (source_) CFRunLoopAddSource(CFRunLoopGetCurrent(), source_, kCFRunLoopDefaultMode);
    }
    ~InputSource() {
        if (source_) {
            CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source_, kCFRunLoopDefaultMode);
            CFRelease(source_);
        }
        if (descriptor_) {
            CFFileDescriptorInvalidate(descriptor_);
            CFRelease(descriptor_);
        }
    }
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

private:
    CFFileDescriptorRef descriptor_ = nullptr;
    CFRunLoopSourceRef source_ = nullptr;
};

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

Woken run_until_announced(int input, double seconds) {
    @autoreleasepool {
        WaitFlags flags;
        FovealActivationWatch* watch = [[FovealActivationWatch alloc] init];
        NSNotificationCenter* center = [[NSWorkspace sharedWorkspace] notificationCenter];
        [center addObserver:watch
                   selector:@selector(activated:)
                       name:NSWorkspaceDidActivateApplicationNotification
                     object:nil];
        {
            NSRunningApplication* front = [[NSWorkspace sharedWorkspace] frontmostApplication];
            const FrontObserver observer(front ? [front processIdentifier] : 0, flags);
            const InputSource source(input, flags);
            const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + seconds;
            // Each turn returns after one source was handled: only an
            // announcement, the input or the time ends the wait.
            while (!flags.announced && !watch->announced && !flags.readable) {
                const double left = end - CFAbsoluteTimeGetCurrent();
                if (left <= 0) break;
                CFRunLoopRunInMode(kCFRunLoopDefaultMode, left, true);
            }
        }
        [center removeObserver:watch];
        if (flags.announced || watch->announced) return Woken::announced;
        return flags.readable ? Woken::input : Woken::timeout;
    }
}

void in_autorelease_pool(void (*work)(void*), void* context) {
    @autoreleasepool {
        work(context);
    }
}

}  // namespace foveal::macos::workspace
