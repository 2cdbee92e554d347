// The i3 IPC protocol that sway speaks on its socket (SWAYSOCK): each message
// is the magic "i3-ipc", the payload's length and the message's type (both
// 32-bit, the host's byte order), then the payload (JSON). Replies carry the
// request's type; events have the type's high bit set. Replies and events
// share the socket in the order the compositor made them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foveal::platform::linux_desktop::i3_ipc {

inline constexpr std::string_view magic = "i3-ipc";
inline constexpr std::size_t header_size = 14;
// No message foveal asks for comes near this; a longer one is no answer.
inline constexpr std::uint32_t payload_limit = 16u << 20;

inline constexpr std::uint32_t subscribe = 2;
inline constexpr std::uint32_t get_tree = 4;
inline constexpr std::uint32_t get_version = 7;
inline constexpr std::uint32_t get_seats = 101;

inline constexpr std::uint32_t event_bit = 0x80000000u;
inline constexpr std::uint32_t workspace_event = event_bit | 0;
inline constexpr std::uint32_t window_event = event_bit | 3;
inline constexpr std::uint32_t shutdown_event = event_bit | 6;

// One message, ready to send.
std::string message(std::uint32_t type, std::string_view payload);

struct Message {
    std::uint32_t type = 0;
    std::string payload;
};

// Takes the first whole message off the front of `buffer`. Nothing while the
// buffer holds less than one; `broken` is set when the bytes cannot be a
// message (no magic, or a payload over the limit): the stream is lost.
std::optional<Message> take_message(std::string& buffer, bool& broken);

}  // namespace foveal::platform::linux_desktop::i3_ipc
