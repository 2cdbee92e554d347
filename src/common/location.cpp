#include "common/location.h"

#include "common/hex.h"
#include "common/utf.h"

namespace foveal::common {
namespace {

std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    // Escapes may spell bytes that are no UTF-8 at all.
    std::string repaired;
    return repair_utf8(out, repaired) ? repaired : out;
}

// The path of a file URL: what follows "file://" and the host.
std::string_view path_of(std::string_view location) {
    constexpr std::string_view file_scheme = "file://";
    if (location.substr(0, file_scheme.size()) != file_scheme) return location;
    location.remove_prefix(file_scheme.size());
    const auto path = location.find('/');
    return path == std::string_view::npos ? std::string_view() : location.substr(path);
}

}  // namespace

std::string last_path_component(std::string_view location) {
    location = path_of(location);
    while (!location.empty() && location.back() == '/') location.remove_suffix(1);
    const auto slash = location.rfind('/');
    if (slash != std::string_view::npos) location.remove_prefix(slash + 1);
    return percent_decoded(location);
}

}  // namespace foveal::common
