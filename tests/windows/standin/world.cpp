/*
 * Loads a JSON object from disk, falling back to an empty one so value() lookups yield their
 * defaults.
 */
#include "world.h"

#include <cstdlib>
#include <fstream>

namespace foveal::windows::standin {

nlohmann::json world() {
    const char* path = std::getenv("FOVEAL_WINDOWS_STANDIN");
    if (!path) return nlohmann::json::object();
    std::ifstream file(path, std::ios::binary);
    if (!file) return nlohmann::json::object();
    // With exceptions off, malformed text parses to a discarded value, which is_object() rejects.
    const nlohmann::json value = nlohmann::json::parse(file, nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
}

}  // namespace foveal::windows::standin
