// The four keys read from a decoded JSON document: a second, independent
// reading of a request that the tests and the request fuzzer hold the line
// reader against. foveal itself never builds a document for a request.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/request.h"

namespace foveal::testing {

// The request of a decoded object; a key of another type counts as absent.
records::Request request_from_document(const nlohmann::json& object);

// The request a general JSON reader makes of a line: nothing unless the line
// is one JSON text whose value is an object.
std::optional<records::Request> request_read_by_document(std::string_view line);

}  // namespace foveal::testing
