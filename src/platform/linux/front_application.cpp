#include "platform/linux/front_application.h"

#include <algorithm>

namespace glance::platform::linux_desktop {
namespace {

constexpr std::string_view url_types_key = "CFBundleURLTypes";
constexpr std::string_view url_schemes_key = "CFBundleURLSchemes";
constexpr std::string_view web_scheme = "https";

class DesktopApplication final : public RunningApplication {
public:
    explicit DesktopApplication(const FrontApplication& front) : front_(front) {}
    std::optional<std::string> bundle_identifier() const override { return front_.id; }
    std::optional<std::string> executable_location() const override { return front_.executable; }
    std::optional<std::string> localized_name() const override { return front_.name; }
    std::int32_t process_identifier() const override { return front_.pid; }
    std::optional<std::string> bundle_location() const override { return front_.bundle_location; }

private:
    FrontApplication front_;
};

class SchemesBundle final : public Bundle {
public:
    explicit SchemesBundle(const std::vector<std::string>& schemes) : url_types_(url_types_of(schemes)) {}
    std::optional<PropertyValue> info_value(std::string_view key) const override {
        if (key == url_types_key) return url_types_;
        return std::nullopt;
    }

private:
    std::optional<PropertyValue> url_types_;
};

void add_schemes(std::vector<std::string>& schemes, const std::vector<std::string>& more) {
    for (const auto& scheme : more)
        if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) schemes.push_back(scheme);
}

}  // namespace

bool runs_program_of(const ApplicationRecord& record, std::int32_t pid, const FrontSources& sources) {
    if (const auto flatpak = flatpak_application(sources.proc, pid)) return *flatpak == record.id;
    if (!record.program) return false;
    const auto program = resolve_program(*record.program, sources.search_path);
    if (!program) return false;
    const auto named = file_at(*program);
    return named && named == executable_file(sources.proc, pid);
}

FrontApplication describe_front_application(ApplicationIndex& index, std::int32_t pid, const WindowClaims& claims,
                                            const FrontSources& sources) {
    index.refresh();
    auto found = index.matches(claims);
    // An entry edited in place leaves its folder as it was.
    if (index.recheck(found)) found = index.matches(claims);

    FrontApplication front;
    front.pid = pid;
    front.executable = executable_path(sources.proc, pid);
    for (const auto* record : found) add_schemes(front.url_schemes, record->url_schemes);
    if (!found.empty()) {
        const ApplicationRecord& first = *found.front();
        front.id = first.id;
        front.name = first.name;
        front.bundle_location = first.path;
        front.runs_entry_program = first.id == sources.content_application && runs_program_of(first, pid, sources);
    }
    if (!front.name) front.name = claims.class_name;
    if (const auto directory = index.incomplete_directory()) {
        add_schemes(front.url_schemes, {std::string(web_scheme)});
        if (!front.bundle_location) front.bundle_location = directory->string();
    }
    return front;
}

std::optional<PropertyValue> url_types_of(const std::vector<std::string>& schemes) {
    if (schemes.empty()) return std::nullopt;
    PropertyValue type = PropertyValue::object();
    type[std::string(url_schemes_key)] = schemes;
    return PropertyValue::array({type});
}

std::unique_ptr<RunningApplication> running_application(const FrontApplication& front) {
    return std::make_unique<DesktopApplication>(front);
}

std::unique_ptr<Bundle> url_schemes_bundle(const std::vector<std::string>& schemes) {
    return std::make_unique<SchemesBundle>(schemes);
}

}  // namespace glance::platform::linux_desktop
