#include "platform/linux/apps/process_identity.h"

#include <algorithm>
#include <climits>

#include <sys/stat.h>
#include <unistd.h>

#include "common/hex.h"
#include "platform/linux/apps/desktop_entry.h"
#include "platform/linux/apps/small_file.h"

namespace foveal::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// .flatpak-info is a few hundred bytes; anything longer is not Flatpak's.
constexpr std::size_t flatpak_info_limit = std::size_t{64} * 1024;

}  // namespace

// `file` must be relative: joining an absolute path would discard the folder and pid before it.
fs::path ProcessFiles::of(std::int32_t pid, std::string_view file) const { return proc / std::to_string(pid) / file; }

std::optional<std::string> executable_path(const ProcessFiles& proc, std::int32_t pid) {
    const fs::path link = proc.of(pid, "exe");
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    // readlink cuts a long target short without an error, so a result that fills the buffer may be
    // incomplete and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::optional<ExecutableFile> file_at(const fs::path& path) {
    struct stat status {};
    // stat follows links, which is how the "exe" link leads to the file's own device and inode.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return ExecutableFile{status.st_dev, status.st_ino};
}

std::optional<ExecutableFile> executable_file(const ProcessFiles& proc, std::int32_t pid) {
    return file_at(proc.of(pid, "exe"));
}

// Copies the lines of [Application] under a "[Desktop Entry]" heading so that DesktopEntry can
// parse them. From "[Application]", "name=org.example.App", "[Context]", "shared=network" only the
// name line is kept, as the next heading ends the copying.
std::optional<std::string> flatpak_info_application(std::string_view text) {
    // The same key-file syntax as desktop entries, another group.
    std::string as_entry;
    bool in_application = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            in_application = line.starts_with("[Application]");
            continue;
        }
        if (in_application) as_entry.append(line).push_back('\n');
    }
    const auto entry = DesktopEntry::parse("[Desktop Entry]\n" + as_entry);
    auto name = entry.string("name");
    if (!name || name->empty()) return std::nullopt;
    return name;
}

std::optional<std::string> flatpak_application(const ProcessFiles& proc, std::int32_t pid) {
    const auto text = read_small_file(proc.of(pid, "root") / ".flatpak-info", flatpak_info_limit);
    if (!text) return std::nullopt;
    return flatpak_info_application(*text);
}

namespace {

// Undoes systemd's unit-name escaping ("\xNN" for a byte).
std::optional<std::string> unescaped_unit_part(std::string_view part) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '\\') {
            out.push_back(part[i]);
            continue;
        }
        // An escape takes four characters, so three must follow the backslash. "\x2d" gives 2 * 16
        // + 13 = 45, which is '-'; the loop's own step skips the fourth.
        if (i + 3 >= part.size()) return std::nullopt;
        if (part[i + 1] != 'x') return std::nullopt;
        const int high = common::hex_digit(part[i + 2]);
        const int low = common::hex_digit(part[i + 3]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
    }
    return out;
}

// Gives at least one part, even for empty text, so back() is valid on the result. Parts are views
// into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// What a desktop-file id may hold: no path separator, no NUL, not empty.
bool plausible_id(std::string_view id) {
    return !id.empty() && id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos &&
           id != "." && id != "..";
}

}  // namespace

// Splitting at '-' works because a hyphen inside the id is still escaped at this point; unescaping
// first would break the count of parts. "app-gnome-org.gnome.TextEditor-4242.scope" gives "gnome",
// "org.gnome.TextEditor" and "4242", and the second to last is the id.
std::optional<std::string> desktop_id_of_unit(std::string_view unit) {
    if (!unit.starts_with("app-")) return std::nullopt;
    unit.remove_prefix(4);
    std::string_view escaped;
    if (unit.ends_with(".scope")) {
        unit.remove_suffix(6);
        // app[-LAUNCHER]-ID-RANDOM: the id is the part before the last.
        const auto parts = split(unit, '-');
        if (parts.size() < 2 || parts.size() > 3 || parts.back().empty()) return std::nullopt;
        escaped = parts[parts.size() - 2];
    } else if (unit.ends_with(".service")) {
        unit.remove_suffix(8);
        // Cut at '@' before splitting, so hyphens in the instance name do not count as parts.
        unit = unit.substr(0, unit.find('@'));
        const auto parts = split(unit, '-');
        if (parts.size() > 2) return std::nullopt;
        escaped = parts.back();
    } else {
        return std::nullopt;
    }
    // Checked after decoding, since "\x2f" or "\x00" can bring in a '/' or a NUL.
    auto id = unescaped_unit_part(escaped);
    if (!id || !plausible_id(*id)) return std::nullopt;
    return id;
}

std::vector<std::string> cgroup_desktop_ids(std::string_view cgroup) {
    std::vector<std::string> ids;
    for (const auto line : split(cgroup, '\n')) {
        // "HIERARCHY:CONTROLLERS:PATH"; the path's units, innermost last.
        const auto second_colon = line.find(':', line.find(':') + 1);
        if (line.find(':') == std::string_view::npos || second_colon == std::string_view::npos) continue;
        const auto units = split(line.substr(second_colon + 1), '/');
        for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
            auto id = desktop_id_of_unit(*unit);
            if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(std::move(*id));
        }
    }
    return ids;
}

std::optional<std::string> launched_desktop_file(std::string_view environment, std::int32_t pid) {
    std::optional<std::string_view> file;
    std::optional<std::string_view> launched_pid;
    // 26 and 30 are the lengths of the names with their '=', which also keeps the first test from
    // matching the PID variable. If a variable is repeated, the last one counts.
    for (const auto variable : split(environment, '\0')) {
        if (variable.starts_with("GIO_LAUNCHED_DESKTOP_FILE=")) file = variable.substr(26);
        if (variable.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID=")) launched_pid = variable.substr(30);
    }
    if (!file || file->empty() || !launched_pid || *launched_pid != std::to_string(pid)) return std::nullopt;
    return std::string(*file);
}

std::optional<std::string> desktop_id_of_bus_name(std::string_view name, std::int32_t pid) {
    if (name.empty() || name.starts_with(':')) return std::nullopt;
    std::string suffix = std::to_string(pid);
    suffix.insert(suffix.begin(), '-');
    // For pid 4242, "org.kde.konsole-4242" becomes "org.kde.konsole"; another process's number
    // stays, and so does a name that is nothing but the suffix.
    if (name.ends_with(suffix) && name.size() > suffix.size()) name.remove_suffix(suffix.size());
    if (!plausible_id(name)) return std::nullopt;
    return std::string(name);
}

std::optional<fs::path> resolve_program(std::string_view program, std::string_view search_path) {
    if (program.empty()) return std::nullopt;
    // An absolute path is returned without checking that it exists, so callers must handle a
    // missing file.
    if (program.starts_with('/')) return fs::path(program);
    if (program.find('/') != std::string_view::npos) return std::nullopt;
    while (true) {
        const auto colon = search_path.find(':');
        const std::string_view folder = search_path.substr(0, colon);
        // An empty or relative entry stands for the working folder, which
        // says nothing about what a desktop launched.
        if (folder.starts_with('/')) {
            fs::path candidate = fs::path(folder) / program;
            struct stat status {};
            // Folders can carry execute permission too, hence the test for a regular file. A
            // candidate that fails leaves the search to the next folder.
            if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        search_path.remove_prefix(colon + 1);
    }
}

}  // namespace foveal::platform::linux_desktop
