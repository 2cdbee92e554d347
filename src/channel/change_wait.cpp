#include "channel/change_wait.h"

#include <chrono>
#include <optional>
#include <string>

#include "channel/encode.h"

namespace foveal::channel {
namespace {

using records::KnownValue;

bool same_text(const std::optional<KnownValue>& known, const std::optional<std::string>& value) {
    if (!known || !value) return known.has_value() == value.has_value();
    return known->type == KnownValue::Type::text && known->text == *value;
}

bool same_integer(const std::optional<KnownValue>& known, const std::optional<std::int32_t>& value) {
    if (!known || !value) return known.has_value() == value.has_value();
    return known->type == KnownValue::Type::integer && known->integer == *value;
}

std::optional<std::string> reason_text(const records::Reply& reply) {
    if (!reply.reason) return std::nullopt;
    return wire_name(*reply.reason);
}

}  // namespace

bool differs(const records::KnownReply& known, const records::Reply& reply) {
    return !same_text(known.app_id, reply.app_id) || !same_integer(known.pid, reply.pid) ||
           !same_text(known.window_id, reply.window_id) || !same_text(known.title, reply.title) ||
           !same_text(known.reason, reason_text(reply));
}

records::Reply answer_when_changed(const records::ChangeWait& wait, const std::function<records::Reply()>& snapshot,
                                   platform::Platform& platform, const NextLine& next) {
    // The request's own clock, started as its line is answered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.wait_ms);
    records::Reply reply = snapshot();
    while (!differs(wait.known, reply)) {
        if ((next.read_ahead && next.read_ahead()) || std::chrono::steady_clock::now() >= deadline) break;
        const platform::WaitEnd end = platform.wait_for_announcement(next.descriptor, deadline);
        reply = snapshot();
        if (end != platform::WaitEnd::announced) break;
    }
    return reply;
}

}  // namespace foveal::channel
