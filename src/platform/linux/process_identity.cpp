/*
 * Finds out which program a process runs, from its proc folder, and which file a command name
 * would start. A program is known by its link's target or by device and inode, which agree even
 * when two paths lead to the same file. A Flatpak process is instead known by the application
 * named in the .flatpak-info at its own root. What cannot be read or resolved comes back empty.
 */
#include "platform/linux/process_identity.h"

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/desktop_entry.h"
#include "platform/linux/small_file.h"

namespace glance::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// .flatpak-info is a few hundred bytes; anything longer is not Flatpak's.
constexpr std::size_t flatpak_info_limit = 64 * 1024;

}  // namespace

fs::path ProcessFiles::of(std::int32_t pid, std::string_view file) const {
    // The file must be relative: an absolute one would replace the whole path before it.
    return proc / std::to_string(pid) / file;
}

std::optional<std::string> executable_path(const ProcessFiles& proc, std::int32_t pid) {
    const fs::path link = proc.of(pid, "exe");
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    // readlink does not report truncation, so a target that fills the buffer may have been cut and
    // is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::optional<ExecutableFile> file_at(const fs::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return ExecutableFile{status.st_dev, status.st_ino};
}

std::optional<ExecutableFile> executable_file(const ProcessFiles& proc, std::int32_t pid) {
    // Following the proc link reaches the file being run even after its path was deleted or
    // replaced.
    return file_at(proc.of(pid, "exe"));
}

std::optional<std::string> flatpak_info_application(std::string_view text) {
    // The same key-file syntax as desktop entries, another group.
    std::string as_entry;
    bool in_application = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline takes all that is left, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            in_application = line.starts_with("[Application]");
            continue;
        }
        if (in_application) as_entry.append(line).push_back('\n');
    }
    // The group's lines get the header the parser expects: "[Application]\nname=a.b.C" is parsed
    // as "[Desktop Entry]\nname=a.b.C\n".
    const auto entry = DesktopEntry::parse("[Desktop Entry]\n" + as_entry);
    auto name = entry.string("name");
    if (!name || name->empty()) return std::nullopt;
    return name;
}

std::optional<std::string> flatpak_application(const ProcessFiles& proc, std::int32_t pid) {
    // The root link leads into the process's own view of the file system, which in a sandbox
    // differs from this one.
    const auto text = read_small_file(proc.of(pid, "root") / ".flatpak-info", flatpak_info_limit);
    if (!text) return std::nullopt;
    return flatpak_info_application(*text);
}

std::optional<fs::path> resolve_program(std::string_view program, std::string_view search_path) {
    if (program.empty()) return std::nullopt;
    // An absolute path is returned without checking that it exists.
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
            // Folders usually carry the execute bit as well, so access alone would accept one
            // named like the program.
            if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        search_path.remove_prefix(colon + 1);
    }
}

}  // namespace glance::platform::linux_desktop
