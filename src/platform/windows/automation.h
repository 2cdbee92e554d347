// The UI Automation client interfaces foveal calls, declared here as
// Microsoft documents them (UIAutomationClient.idl): mingw-w64's headers lack
// them. Each interface lists its methods in their documented order up to the
// last one foveal calls; the ones it never calls keep their slot with a
// placeholder signature, since a COM call goes by the slot alone.
#pragma once

#include <windows.h>

#include <oleauto.h>
#include <unknwn.h>

namespace foveal::windows::automation {

using PROPERTYID = int;
using PATTERNID = int;
using CONTROLTYPEID = int;

// Property, pattern and control type ids (UIAutomationClient.h's values).
constexpr PROPERTYID process_id_property = 30002;     // UIA_ProcessIdPropertyId
constexpr PROPERTYID control_type_property = 30003;   // UIA_ControlTypePropertyId
constexpr PROPERTYID is_password_property = 30019;    // UIA_IsPasswordPropertyId
constexpr PROPERTYID native_window_property = 30020;  // UIA_NativeWindowHandlePropertyId
constexpr PATTERNID text_pattern = 10014;             // UIA_TextPatternId
constexpr CONTROLTYPEID edit_control = 50004;         // UIA_EditControlTypeId
constexpr CONTROLTYPEID document_control = 50030;     // UIA_DocumentControlTypeId

enum TextPatternRangeEndpoint { endpoint_start = 0, endpoint_end = 1 };
enum TextUnit { unit_character = 0 };

using Placeholder = HRESULT(STDMETHODCALLTYPE*)();

struct IUIAutomationTextRange : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationTextRange** clone) = 0;
    virtual HRESULT STDMETHODCALLTYPE Compare(IUIAutomationTextRange* range, BOOL* same) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint source, IUIAutomationTextRange* range,
                                                       TextPatternRangeEndpoint target, int* comparison) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(TextUnit unit) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAttribute(void*, void*, void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindText(void*, void*, void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE Move(TextUnit unit, int count, int* moved) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint endpoint, TextUnit unit, int count,
                                                         int* moved) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveEndpointByRange(TextPatternRangeEndpoint source,
                                                          IUIAutomationTextRange* range,
                                                          TextPatternRangeEndpoint target) = 0;
};

struct IUIAutomationTextRangeArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** element) = 0;
};

struct IUIAutomationTextPattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(POINT, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE RangeFromChild(void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(IUIAutomationTextRangeArray** ranges) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) = 0;
};

struct IUIAutomationElement : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirst(int, void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll(int, void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int, void*, void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int, void*, void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(void*, void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID property, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(PROPERTYID, BOOL, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(PROPERTYID, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(PROPERTYID, BOOL, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PATTERNID pattern, REFIID riid, void** object) = 0;
};

struct IUIAutomation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements(IUIAutomationElement*, IUIAutomationElement*, BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(void*, void*, BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, IUIAutomationElement**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) = 0;
};

// {ff48dba4-60ef-4201-aa87-54103eef594e}
constexpr CLSID class_id = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// {30cbe57d-d9d0-452a-ab13-7ac5ac4825ee}
constexpr IID automation_id = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
// {32eba289-3583-42c9-9c59-3b6d9a1e9b6a}
constexpr IID text_pattern_id = {0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};

}  // namespace foveal::windows::automation
