// The part of the Accessibility interface (HIServices) that foveal's macOS
// backend calls, declared with the signatures, error codes and attribute
// names of Apple's documentation, for the Linux build against the stand-in.
// Only for tests; a Mac build uses the SDK's own headers.
#pragma once

#include <sys/types.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __AXUIElement* AXUIElementRef;
typedef const struct __AXValue* AXValueRef;

#ifdef __cplusplus
enum AXError : int32_t {
#else
typedef int32_t AXError;
enum {
#endif
    kAXErrorSuccess = 0,
    kAXErrorFailure = -25200,
    kAXErrorIllegalArgument = -25201,
    kAXErrorInvalidUIElement = -25202,
    kAXErrorInvalidUIElementObserver = -25203,
    kAXErrorCannotComplete = -25204,
    kAXErrorAttributeUnsupported = -25205,
    kAXErrorActionUnsupported = -25206,
    kAXErrorNotificationUnsupported = -25207,
    kAXErrorNotImplemented = -25208,
    kAXErrorNotificationAlreadyRegistered = -25209,
    kAXErrorNotificationNotRegistered = -25210,
    kAXErrorAPIDisabled = -25211,
    kAXErrorNoValue = -25212,
    kAXErrorParameterizedAttributeUnsupported = -25213,
    kAXErrorNotEnoughPrecision = -25214,
};

#ifdef __cplusplus
enum AXValueType : UInt32 {
#else
typedef UInt32 AXValueType;
enum {
#endif
    kAXValueTypeIllegal = 0,
    kAXValueTypeCGPoint = 1,
    kAXValueTypeCGSize = 2,
    kAXValueTypeCGRect = 3,
    kAXValueTypeCFRange = 4,
    kAXValueTypeAXError = 5,
};

// Attributes foveal asks for.
#define kAXFocusedWindowAttribute CFSTR("AXFocusedWindow")
#define kAXTitleAttribute CFSTR("AXTitle")
#define kAXDocumentAttribute CFSTR("AXDocument")
#define kAXFocusedUIElementAttribute CFSTR("AXFocusedUIElement")
#define kAXRoleAttribute CFSTR("AXRole")
#define kAXSubroleAttribute CFSTR("AXSubrole")
#define kAXWindowAttribute CFSTR("AXWindow")
#define kAXNumberOfCharactersAttribute CFSTR("AXNumberOfCharacters")
#define kAXSelectedTextRangeAttribute CFSTR("AXSelectedTextRange")
#define kAXStringForRangeParameterizedAttribute CFSTR("AXStringForRange")

Boolean AXIsProcessTrusted(void);

CFTypeID AXUIElementGetTypeID(void);
AXUIElementRef AXUIElementCreateApplication(pid_t pid);
AXError AXUIElementSetMessagingTimeout(AXUIElementRef element, float timeoutInSeconds);
AXError AXUIElementCopyAttributeValue(AXUIElementRef element, CFStringRef attribute, CFTypeRef* value);
AXError AXUIElementCopyParameterizedAttributeValue(AXUIElementRef element, CFStringRef parameterizedAttribute,
                                                   CFTypeRef parameter, CFTypeRef* result);

CFTypeID AXValueGetTypeID(void);
AXValueRef AXValueCreate(AXValueType theType, const void* valuePtr);
AXValueType AXValueGetType(AXValueRef value);
Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr);

// The accessibility observer a wait for the front application's
// announcements uses (workspace.mm only; declared, never run, here).
typedef struct __AXObserver* AXObserverRef;
typedef void (*AXObserverCallback)(AXObserverRef observer, AXUIElementRef element, CFStringRef notification,
                                   void* refcon);
AXError AXObserverCreate(pid_t application, AXObserverCallback callback, AXObserverRef* outObserver);
AXError AXObserverAddNotification(AXObserverRef observer, AXUIElementRef element, CFStringRef notification,
                                  void* refcon);
CFRunLoopSourceRef AXObserverGetRunLoopSource(AXObserverRef observer);
#define kAXFocusedWindowChangedNotification CFSTR("AXFocusedWindowChanged")
#define kAXMainWindowChangedNotification CFSTR("AXMainWindowChanged")
#define kAXTitleChangedNotification CFSTR("AXTitleChanged")

#ifdef __cplusplus
}
#endif
