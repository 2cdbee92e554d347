#include "platform/linux/compositor/i3_ipc.h"

#include <cstring>

namespace foveal::platform::linux_desktop::i3_ipc {

std::string message(std::uint32_t type, std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string bytes(magic);
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes.append(reinterpret_cast<const char*>(&type), sizeof type);
    bytes.append(payload);
    return bytes;
}

std::optional<Message> take_message(std::string& buffer, bool& broken) {
    broken = false;
    const std::size_t seen = std::min(buffer.size(), magic.size());
    if (buffer.compare(0, seen, magic.substr(0, seen)) != 0) {
        broken = true;
        return std::nullopt;
    }
    if (buffer.size() < header_size) return std::nullopt;
    std::uint32_t length = 0;
    Message taken;
    std::memcpy(&length, buffer.data() + magic.size(), sizeof length);
    std::memcpy(&taken.type, buffer.data() + magic.size() + sizeof length, sizeof taken.type);
    if (length > payload_limit) {
        broken = true;
        return std::nullopt;
    }
    if (buffer.size() - header_size < length) return std::nullopt;
    taken.payload = buffer.substr(header_size, length);
    buffer.erase(0, header_size + length);
    return taken;
}

}  // namespace foveal::platform::linux_desktop::i3_ipc
