// The few AppKit members that foveal's workspace.mm uses, declared as Apple
// documents them, for clang's syntax and type check of that file on Linux.
// Nothing here is implemented or linked.
#pragma once

#include <sys/types.h>

#import <Foundation/Foundation.h>

// Every pointer is non-null unless marked nullable, as in Apple's headers.
#pragma clang assume_nonnull begin

@interface NSRunningApplication : NSObject
@property(nullable, readonly, copy) NSString* bundleIdentifier;
@property(nullable, readonly, copy) NSURL* bundleURL;
@property(nullable, readonly, copy) NSURL* executableURL;
@property(nullable, readonly, copy) NSString* localizedName;
@property(readonly) pid_t processIdentifier;
@end

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
@property(nullable, readonly, strong) NSRunningApplication* frontmostApplication;
@property(readonly, strong) NSNotificationCenter* notificationCenter;
@end

extern NSNotificationName const NSWorkspaceDidActivateApplicationNotification;

#pragma clang assume_nonnull end
