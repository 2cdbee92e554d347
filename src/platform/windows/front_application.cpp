#include "platform/windows/front_application.h"

#include "platform/windows/registrations.h"
#include "platform/windows/wide_text.h"

namespace foveal::windows {

FrontRecord describe_process(DWORD pid) {
    FrontRecord record;
    record.pid = pid;
    record.user_model_id = application_user_model_id(pid);
    record.image_path = process_image_path(pid);
    if (record.image_path) record.description = file_description(*record.image_path);
    return record;
}

std::string_view content_application_of(const FrontRecord& front) {
    if (front.user_model_id && utf8_of(*front.user_model_id) == packaged_notepad_id) return packaged_notepad_id;
    if (!front.image_path || !same_path(file_name_of(*front.image_path), wide_of(notepad_id)))
        return no_content_application;
    const auto registered = open_command(HKEY_LOCAL_MACHINE, L"Software\\Classes\\txtfile");
    if (!registered || !same_path(program_of_command(*registered), *front.image_path)) return no_content_application;
    return notepad_id;
}

std::optional<std::string> FrontApplication::application_id() const {
    if (!record_.user_model_id) return std::nullopt;
    return utf8_of(*record_.user_model_id);
}

std::optional<std::string> FrontApplication::executable_location() const {
    if (!record_.image_path) return std::nullopt;
    // A location separates with slashes and spells '%' as an escape; the id
    // falls back on its last component, decoded.
    std::wstring location;
    for (const wchar_t c : *record_.image_path) {
        if (c == L'\\') location += L'/';
        else if (c == L'%') location += L"%25";
        else location += c;
    }
    return utf8_of(location);
}

std::optional<std::string> FrontApplication::localized_name() const {
    if (!record_.description || record_.description->empty()) return std::nullopt;
    return utf8_of(*record_.description);
}

std::vector<std::string> FrontApplication::url_schemes() const {
    if (!record_.image_path) return {};
    return registered_url_schemes(*record_.image_path);
}

}  // namespace foveal::windows
