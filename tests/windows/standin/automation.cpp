// UI Automation's client as the world describes it: Wine 8 registers no
// CUIAutomation class, and Wine 10's reports the desktop as the focus and
// has no text pattern. Defines the backend's create_automation in place of
// the system's. Every call an element or a range gets is written to the file
// FOVEAL_WINDOWS_STANDIN_LOG names, so that a test sees what was asked.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/windows/automation_focus.h"
#include "world.h"

namespace foveal::windows {
namespace {

using namespace automation;
using Json = nlohmann::json;

void note(const char* call) {
    const char* path = std::getenv("FOVEAL_WINDOWS_STANDIN_LOG");
    if (!path) return;
    if (std::FILE* log = std::fopen(path, "ab")) {
        std::fprintf(log, "%s\n", call);
        std::fclose(log);
    }
}

template <typename Interface>
class Counted : public Interface {
public:
    virtual ~Counted() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

struct Text {
    std::u16string units;
};

class Range final : public Counted<IUIAutomationTextRange> {
public:
    Range(std::shared_ptr<const Text> text, int start, int end) : text_(std::move(text)), start_(start), end_(end) {}
    HRESULT STDMETHODCALLTYPE Clone(IUIAutomationTextRange** clone) override {
        *clone = new Range(text_, start_, end_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Compare(IUIAutomationTextRange*, BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint, IUIAutomationTextRange*,
                                               TextPatternRangeEndpoint, int*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(TextUnit) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindAttribute(void*, void*, void*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindText(void*, void*, void*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAttributeValue(void*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBoundingRectangles(void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetEnclosingElement(void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) override {
        note("GetText");
        const int length = max_length < 0 ? end_ - start_ : std::min(end_ - start_, max_length);
        *text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text_->units.data() + start_),
                                  static_cast<UINT>(length));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Move(TextUnit, int, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint endpoint, TextUnit, int count,
                                                 int* moved) override {
        const int size = static_cast<int>(text_->units.size());
        int& position = endpoint == endpoint_start ? start_ : end_;
        const long long target = std::clamp<long long>(static_cast<long long>(position) + count, 0, size);
        *moved = static_cast<int>(target - position);
        position = static_cast<int>(target);
        keep_ordered(endpoint);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveEndpointByRange(TextPatternRangeEndpoint source, IUIAutomationTextRange* range,
                                                  TextPatternRangeEndpoint target) override {
        const auto* other = static_cast<const Range*>(range);
        (source == endpoint_start ? start_ : end_) = target == endpoint_start ? other->start_ : other->end_;
        keep_ordered(source);
        return S_OK;
    }

private:
    // An endpoint moved past the other takes that one along.
    void keep_ordered(TextPatternRangeEndpoint moved) {
        if (start_ <= end_) return;
        if (moved == endpoint_start) end_ = start_;
        else start_ = end_;
    }

    std::shared_ptr<const Text> text_;
    int start_;
    int end_;
};

class Ranges final : public Counted<IUIAutomationTextRangeArray> {
public:
    explicit Ranges(IUIAutomationTextRange* range) : range_(range) {}
    ~Ranges() override { range_->Release(); }
    HRESULT STDMETHODCALLTYPE get_Length(int* length) override {
        *length = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** element) override {
        if (index != 0) return E_INVALIDARG;
        range_->AddRef();
        *element = range_;
        return S_OK;
    }

private:
    IUIAutomationTextRange* range_;
};

class Pattern final : public Counted<IUIAutomationTextPattern> {
public:
    Pattern(std::shared_ptr<const Text> text, int selection_start, int selection_length)
        : text_(std::move(text)), start_(selection_start), length_(selection_length) {}
    HRESULT STDMETHODCALLTYPE RangeFromPoint(POINT, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RangeFromChild(void*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) override {
        note("GetSelection");
        *ranges = new Ranges(new Range(text_, start_, start_ + length_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVisibleRanges(IUIAutomationTextRangeArray**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) override {
        note("get_DocumentRange");
        *range = new Range(text_, 0, static_cast<int>(text_->units.size()));
        return S_OK;
    }

private:
    std::shared_ptr<const Text> text_;
    int start_;
    int length_;
};

class Element final : public Counted<IUIAutomationElement> {
public:
    explicit Element(Json focused) : focused_(std::move(focused)) {}
    HRESULT STDMETHODCALLTYPE SetFocus() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFirst(int, void*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindAll(int, void*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int, void*, void*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindAllBuildCache(int, void*, void*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BuildUpdatedCache(void*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID property, VARIANT* value) override {
        VariantInit(value);
        switch (property) {
            case process_id_property:
                note("ProcessId");
                value->vt = VT_I4;
                value->lVal = static_cast<LONG>(process());
                return S_OK;
            case is_password_property: {
                note("IsPassword");
                const Json& password = focused_.value("password", Json());
                if (!password.is_boolean()) return E_FAIL;
                value->vt = VT_BOOL;
                value->boolVal = password.get<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
                return S_OK;
            }
            case control_type_property:
                note("ControlType");
                value->vt = VT_I4;
                value->lVal = focused_.value("controlType", document_control);
                return S_OK;
            case native_window_property:
                note("NativeWindowHandle");
                value->vt = VT_I4;
                value->lVal = focused_.value("window", Json()) == "front"
                                  ? static_cast<LONG>(reinterpret_cast<LONG_PTR>(GetForegroundWindow()))
                                  : 0;
                return S_OK;
            default: return E_INVALIDARG;
        }
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(PROPERTYID, BOOL, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(PROPERTYID, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(PROPERTYID, BOOL, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PATTERNID pattern, REFIID riid, void** object) override {
        note("GetCurrentPatternAs");
        *object = nullptr;
        if (pattern != text_pattern || riid != text_pattern_id || !focused_.value("pattern", true))
            return E_NOINTERFACE;
        const std::string utf8 = focused_.value("text", "");
        auto text = std::make_shared<Text>();
        const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        text->units.resize(static_cast<std::size_t>(wide));
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                            reinterpret_cast<wchar_t*>(text->units.data()), wide);
        const Json selection = focused_.value("selection", Json::array({0, 0}));
        *object = static_cast<IUIAutomationTextPattern*>(
            new Pattern(std::move(text), selection.at(0).get<int>(), selection.at(1).get<int>()));
        return S_OK;
    }

private:
    DWORD process() const {
        const Json& process = focused_.value("process", Json("front"));
        if (process.is_number_integer()) return process.get<DWORD>();
        DWORD pid = 0;
        if (const HWND front = GetForegroundWindow()) GetWindowThreadProcessId(front, &pid);
        return pid;
    }

    Json focused_;
};

class Automation final : public Counted<IUIAutomation> {
public:
    HRESULT STDMETHODCALLTYPE CompareElements(IUIAutomationElement*, IUIAutomationElement*, BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CompareRuntimeIds(void*, void*, BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND, IUIAutomationElement**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, IUIAutomationElement**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) override {
        note("GetFocusedElement");
        *element = nullptr;
        const Json focused = standin::world().value("automation", Json::object()).value("focused", Json());
        if (!focused.is_object()) return E_FAIL;
        *element = new Element(focused);
        return S_OK;
    }
};

}  // namespace

ComPtr<IUIAutomation> create_automation() {
    ComPtr<IUIAutomation> automation;
    const Json world = standin::world();
    if (world.value("automation", Json()).is_object()) *automation.out() = new Automation;
    return automation;
}

}  // namespace foveal::windows
