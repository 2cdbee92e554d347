// One owned Core Foundation reference. Core Foundation's Create rule: what a
// function with Create or Copy in its name returns (and what an out
// parameter of such a function receives) is the caller's, to be released
// once. Owned is that release, on every exit. What the Get rule lends (a
// dictionary's value, an array's item, a URL's string) is never put in one.
#pragma once

#include <utility>

#include <CoreFoundation/CoreFoundation.h>

namespace foveal::macos {

template <class Ref = CFTypeRef>
class Owned {
public:
    Owned() = default;
    // Takes over a reference a Create or Copy call returned; NULL is nothing.
    explicit Owned(Ref ref) noexcept : ref_(ref) {}
    ~Owned() { reset(); }
    Owned(Owned&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            ref_ = std::exchange(other.ref_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    Ref get() const noexcept { return ref_; }
    explicit operator bool() const noexcept { return ref_ != nullptr; }

    // The slot a Copy call writes its result into. Whatever it leaves there
    // is owned, also when the call reports an error.
    Ref* out() noexcept {
        reset();
        return &ref_;
    }

private:
    void reset() noexcept {
        if (ref_) CFRelease(ref_);
        ref_ = nullptr;
    }

    Ref ref_ = nullptr;
};

}  // namespace foveal::macos
