// A reply record written as one compact JSON line with its keys in code-point
// order.
#pragma once

#include <string>
#include <string_view>

#include "records/reply.h"

namespace foveal::channel {

using records::ContentRecord;
using records::ContentStatus;
using records::Reason;
using records::Reply;

// The reply line, without its line feed. Throws when the reply cannot be
// encoded.
std::string encode(const Reply& reply);

// What is written instead of a reply whenever a request fails.
inline constexpr std::string_view fallback_line = "{\"reason\":\"unavailable\"}\n";

const char* wire_name(Reason reason);
const char* wire_name(ContentStatus status);

}  // namespace foveal::channel
