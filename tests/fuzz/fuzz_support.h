// What both fuzz targets check of a run of the request loop: the channel's
// promise (one reply line per request line, each one JSON object, nothing on
// standard error) and that no platform object outlives the reply it served.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/scripted_desktop.h"

namespace foveal::fuzz {

// Ends the run with `why` on the real standard error, so that libFuzzer keeps
// the input as a crash.
[[noreturn]] void fail(const char* why);

// Serves `input` as the whole of standard input on `desktop`, checks every
// reply and returns them, line feeds removed.
std::vector<std::string> serve_and_check(std::string_view input, sim::ScriptedDesktop& desktop);

}  // namespace foveal::fuzz
