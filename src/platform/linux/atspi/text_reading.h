// Reading an object's text: its length, its selection and ranges of it, in
// the text's own offsets (characters), asking the application only for the
// ranges wanted, so that a long text costs no more than a short one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/atspi/objects.h"
#include "platform/linux/atspi/readings.h"

namespace foveal::platform::linux_desktop {

class TextReader {
public:
    explicit TextReader(Readings& readings) : readings_(readings) {}

    AttributeResult character_count(const Element& element);
    // The first selection, or the caret as an empty range.
    AttributeResult selected_range(const Element& element);
    // Nothing but that range is asked for; a range that does not lie within
    // the text is refused.
    AttributeResult string_for_range(const Element& element, Range range);

    // Forgets the lengths read; at both ends of each request.
    void clear() { texts_.clear(); }

private:
    struct Count {
        Error error = Error::none;
        std::int64_t characters = 0;
    };
    Count count_of(const Element& element);

    Readings& readings_;

    // Read once per request, so that every range of one request is held
    // against the length the logic was given.
    // With the length, in the same round, what the selection needs: the
    // number of selections and the caret; the first selection only when
    // there is one.
    struct Facts {
        std::int64_t characters = 0;
        std::optional<std::int32_t> selections;
        std::optional<std::pair<std::int32_t, std::int32_t>> first_selection;
        std::optional<std::int32_t> caret;
    };
    std::map<std::string, Facts, std::less<>> texts_;  // by identity
};

}  // namespace foveal::platform::linux_desktop
