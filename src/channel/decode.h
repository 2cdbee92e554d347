// A request line read into a request record.
#pragma once

#include <optional>
#include <string_view>

#include "records/request.h"

namespace foveal::channel {

using records::Request;

// The request a line holds, or nothing when the line is not exactly one JSON
// text (a byte-order mark before it allowed), that text is not an object, or
// it asks to wait for a change without both `waitForChange` (an object) and
// `waitMs` (an integer from 1 to 60000). The JSON library's event parser
// checks the whole line; only the keys foveal reads are kept, so an ignored
// member builds no document.
std::optional<Request> decode(std::string_view line);

}  // namespace foveal::channel
