// Owners for the Win32 and COM objects the backend obtains: each releases its
// object once, on every exit of the scope that holds it.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <utility>

namespace foveal::windows {

// A Win32 object named by a handle of type Raw, closed once with Close; a
// move leaves the source empty, so only the last owner closes it.
template <typename Raw, auto Close>
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(Raw handle) : handle_(handle) {}
    ~OwnedHandle() {
        if (handle_) Close(handle_);
    }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    Raw get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

protected:
    Raw handle_ = nullptr;
};

// A kernel handle (a process), closed with CloseHandle.
class Handle : public OwnedHandle<HANDLE, CloseHandle> {
public:
    Handle() = default;
    // Some calls fail with INVALID_HANDLE_VALUE rather than null: either is
    // no handle, and neither is closed.
    explicit Handle(HANDLE handle) : OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
};

// An open registry key, closed with RegCloseKey.
class RegistryKey : public OwnedHandle<HKEY, RegCloseKey> {
public:
    // The key opened for reading at `path` below `parent`; empty when it cannot be.
    static RegistryKey open(HKEY parent, const wchar_t* path) {
        RegistryKey key;
        if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key.handle_) != ERROR_SUCCESS) key.handle_ = nullptr;
        return key;
    }
};

// A desktop, closed with CloseDesktop.
using DesktopHandle = OwnedHandle<HDESK, CloseDesktop>;

// A COM interface pointer, released once.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    Interface& operator*() const { return *pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // Where a call that hands out an interface writes it; what was held is
    // released first.
    Interface** out() {
        reset();
        return &pointer_;
    }
    void** out_void() { return reinterpret_cast<void**>(out()); }
    void reset() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};

// A BSTR, freed with SysFreeString.
class Bstr {
public:
    Bstr() = default;
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR* out() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    BSTR get() const { return text_; }
    UINT length() const { return SysStringLen(text_); }

private:
    BSTR text_ = nullptr;
};

// A VARIANT, cleared with VariantClear.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* out() {
        VariantClear(&value_);
        return &value_;
    }
    const VARIANT& get() const { return value_; }

private:
    VARIANT value_;
};

// COM on this thread for as long as the object lives.
class ComApartment {
public:
    ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (initialized_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialized_;
};

}  // namespace foveal::windows
