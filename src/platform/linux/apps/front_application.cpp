#include "platform/linux/apps/front_application.h"

#include <algorithm>

#include "platform/linux/apps/small_file.h"

namespace foveal::platform::linux_desktop {
namespace {

constexpr std::string_view web_scheme = "https";
// A process's cgroup and environment files; more is no launcher's doing.
constexpr std::size_t process_file_limit = std::size_t{256} * 1024;

class DesktopApplication final : public RunningApplication {
public:
    explicit DesktopApplication(const FrontApplication& front) : front_(front) {}
    std::optional<std::string> application_id() const override { return front_.id; }
    std::optional<std::string> executable_location() const override { return front_.executable; }
    std::optional<std::string> localized_name() const override { return front_.name; }
    std::int32_t process_identifier() const override { return front_.pid; }
    std::vector<std::string> url_schemes() const override {
        return front_.entry_location ? front_.url_schemes : std::vector<std::string>{};
    }

private:
    FrontApplication front_;
};

// Keeps the order of first appearance: {"http"} with {"https", "http"} added becomes {"http",
// "https"}.
void add_schemes(std::vector<std::string>& schemes, const std::vector<std::string>& more) {
    for (const auto& scheme : more)
        if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) schemes.push_back(scheme);
}

}  // namespace

bool runs_program_of(const ApplicationRecord& record, std::int32_t pid, const FrontSources& sources) {
    // For a sandboxed process the id alone settles it; a different id means no, without comparing
    // files.
    if (const auto flatpak = flatpak_application(sources.proc, pid)) return *flatpak == record.id;
    if (!record.program) return false;
    const auto program = resolve_program(*record.program, sources.search_path);
    if (!program) return false;
    const auto named = file_at(*program);
    // Two empty optionals compare equal, so `named` is tested first: otherwise a missing program
    // file would match a process whose executable cannot be examined.
    return named && named == executable_file(sources.proc, pid);
}

std::optional<ProcessIdentity> flatpak_identity(std::int32_t pid, const FrontSources& sources) {
    // This id is not checked against the index, so the caller may get an id that has no record.
    auto id = flatpak_application(sources.proc, pid);
    if (!id) return std::nullopt;
    return ProcessIdentity{std::move(*id), IdentitySource::flatpak};
}

std::optional<ProcessIdentity> launch_identity(const ApplicationIndex& index, std::int32_t pid,
                                               const FrontSources& sources) {
    // Units the index does not know are passed over, so a known outer unit can still answer for an
    // unknown inner one.
    if (const auto cgroup = read_small_file(sources.proc.of(pid, "cgroup"), process_file_limit))
        for (auto& id : cgroup_desktop_ids(*cgroup))
            if (index.by_id(id)) return ProcessIdentity{std::move(id), IdentitySource::systemd_unit};
    if (const auto environment = read_small_file(sources.proc.of(pid, "environ"), process_file_limit))
        if (const auto file = launched_desktop_file(*environment, pid))
            if (auto id = index.id_of_file(*file); id && index.by_id(*id))
                return ProcessIdentity{std::move(*id), IdentitySource::launcher};
    return std::nullopt;
}

std::optional<ProcessIdentity> executable_identity(const ApplicationIndex& index, std::int32_t pid,
                                                   const FrontSources& sources) {
    // The path supplies the name to look up ("/usr/bin/evince" gives "evince"), the device and
    // inode identify the file itself; without either there is no lookup.
    const auto path = executable_path(sources.proc, pid);
    const auto file = executable_file(sources.proc, pid);
    if (!path || !file) return std::nullopt;
    const auto* record =
        index.by_executable(std::filesystem::path(*path).filename().string(), *file, sources.search_path);
    if (!record) return std::nullopt;
    return ProcessIdentity{record->id, IdentitySource::executable};
}

std::optional<ProcessIdentity> bus_name_identity(const ApplicationIndex& index, std::int32_t pid,
                                                 const std::vector<std::string>& names) {
    for (const auto& name : names)
        if (auto id = desktop_id_of_bus_name(name, pid); id && index.by_id(*id))
            return ProcessIdentity{std::move(*id), IdentitySource::bus_name};
    return std::nullopt;
}

FrontApplication describe_front_application(ApplicationIndex& index, std::int32_t pid, const WindowClaims& claims,
                                            const FrontSources& sources, ClaimsOrder order,
                                            const std::vector<std::string>& bus_names) {
    index.refresh();
    std::optional<ProcessIdentity> identity = flatpak_identity(pid, sources);
    auto found = index.matches(claims);
    if (!identity && (order == ClaimsOrder::process_first || found.empty()))
        identity = launch_identity(index, pid, sources);
    if (!identity && order == ClaimsOrder::process_first) identity = bus_name_identity(index, pid, bus_names);
    if (!identity && order == ClaimsOrder::process_first && found.empty())
        identity = executable_identity(index, pid, sources);

    // The entries whose schemes count: the one the process's identity names,
    // and every one the window's claims match.
    auto entries = [&] {
        std::vector<const ApplicationRecord*> all;
        if (identity)
            if (const auto* named = index.by_id(identity->id)) all.push_back(named);
        for (const auto* record : index.matches(claims))
            if (std::find(all.begin(), all.end(), record) == all.end()) all.push_back(record);
        return all;
    };
    found = entries();
    // An entry edited in place leaves its folder as it was.
    if (index.recheck(found)) found = entries();

    FrontApplication front;
    front.pid = pid;
    front.executable = executable_path(sources.proc, pid);
    for (const auto* record : found) add_schemes(front.url_schemes, record->url_schemes);
    const ApplicationRecord* first = identity ? index.by_id(identity->id) : (found.empty() ? nullptr : found.front());
    if (identity) {
        front.source = identity->source;
        front.id = identity->id;
    } else if (first) {
        front.source = IdentitySource::window;
        front.id = first->id;
    }
    if (first) {
        front.name = first->name;
        front.entry_location = first->path;
        front.runs_entry_program = first->id == sources.content_application && runs_program_of(*first, pid, sources);
    }
    if (!front.name) front.name = claims.class_name;
    if (const auto directory = index.incomplete_directory()) {
        add_schemes(front.url_schemes, {std::string(web_scheme)});
        if (!front.entry_location) front.entry_location = directory->string();
    }
    return front;
}

std::unique_ptr<RunningApplication> running_application(const FrontApplication& front) {
    return std::make_unique<DesktopApplication>(front);
}

}  // namespace foveal::platform::linux_desktop
