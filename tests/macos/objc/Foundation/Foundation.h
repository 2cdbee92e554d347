// The few Foundation members that foveal's workspace.mm uses, declared as
// Apple documents them, so that clang can check that file's syntax and types
// in Objective-C++ mode on Linux. This checks no behaviour: nothing here is
// implemented, and nothing is linked against it.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

typedef double NSTimeInterval;

#ifndef nil
#define nil nullptr
#endif

// Every pointer is non-null unless marked nullable, as in Apple's headers.
#pragma clang assume_nonnull begin

__attribute__((objc_root_class))
@interface NSObject
+ (instancetype)alloc;
- (instancetype)init;
@end

@interface NSString : NSObject
@end

@interface NSURL : NSObject
@end

@interface NSDate : NSObject
+ (instancetype)dateWithTimeIntervalSinceNow:(NSTimeInterval)secs;
@end

@interface NSRunLoop : NSObject
@property(class, readonly, strong) NSRunLoop* currentRunLoop;
- (void)runUntilDate:(NSDate*)limitDate;
@end

@interface NSNotification : NSObject
@end

typedef NSString* NSNotificationName;

@interface NSNotificationCenter : NSObject
- (void)addObserver:(id)observer
           selector:(SEL)aSelector
               name:(nullable NSNotificationName)aName
             object:(nullable id)anObject;
- (void)removeObserver:(id)observer;
@end

@interface NSBundle : NSObject
- (nullable instancetype)initWithURL:(NSURL*)url;
- (nullable id)objectForInfoDictionaryKey:(NSString*)key;
@end

#pragma clang assume_nonnull end
