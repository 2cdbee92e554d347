// Reading an object's text: its length, its selection and ranges of it, all
// in UTF-16 units, from one reading of the text per request.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/linux/objects.h"

namespace glance::platform::linux_desktop {

// Texts longer than this many characters are not read.
inline constexpr std::int64_t text_length_limit = 4 << 20;

class TextReader {
public:
    AttributeResult character_count(const Element& element);
    // The first selection, or the caret as an empty range.
    AttributeResult selected_range(const Element& element);
    AttributeResult string_for_range(const Element& element, Range range);

    // Forgets the texts read; at both ends of each request.
    void clear() { texts_.clear(); }

private:
    struct Text {
        std::int32_t error = 0;
        const std::u16string* text = nullptr;
    };
    Text text_of(const Element& element);

    std::map<std::string, std::u16string, std::less<>> texts_;  // by identity
};

}  // namespace glance::platform::linux_desktop
