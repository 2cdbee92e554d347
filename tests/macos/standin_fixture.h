// In-process runs of foveal's macOS backend over the stand-in for macOS.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "standin/world.h"

namespace foveal::macos::testing {

using Json = nlohmann::json;

// A stand-in world serving `desktop` (a desktop file's JSON). The faults it
// finds fail the test when the fixture ends, unless a test takes them first.
class StandIn {
public:
    explicit StandIn(const Json& desktop, std::optional<std::string> trace_path = std::nullopt);
    ~StandIn();
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    standin::World& world() { return *world_; }
    std::vector<std::string> take_faults();

    // Answers `requests` with the macOS backend in foveal's macOS request
    // loop (a pool per line), and returns the reply lines.
    std::vector<std::string> serve(const std::vector<std::string>& requests);

private:
    std::vector<std::string> faults_;
    std::optional<standin::World> world_;
};

// The objects handed out by the call whose trace line is `call`.
std::vector<standin::Handout> handed_out_by(const standin::World& world, const std::string& call);

}  // namespace foveal::macos::testing
