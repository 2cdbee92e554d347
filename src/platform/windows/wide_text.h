// Windows' wide strings are UTF-16, as foveal's platform texts are: the
// conversions are a change of type, and UTF-8 goes through foveal's own.
#pragma once

#include <string>
#include <string_view>

#include "common/utf.h"

namespace foveal::windows {

inline std::u16string units_of(std::wstring_view text) { return {text.begin(), text.end()}; }

inline std::string utf8_of(std::wstring_view text) { return common::to_utf8(units_of(text)); }

inline std::wstring wide_of(std::string_view utf8) {
    const std::u16string units = common::to_utf16(utf8);
    return {units.begin(), units.end()};
}

// Windows compares file names without regard to case (and so does foveal,
// where it asks whether two paths name the same program).
inline bool same_path(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace foveal::windows
