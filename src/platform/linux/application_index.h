// The installed applications: every desktop entry in the applications
// directories, by desktop-file id, and the rules that tie a window to one.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop_entry.h"
#include "platform/linux/window_claims.h"

namespace glance::platform::linux_desktop {

struct ApplicationRecord {
    std::string id;    // desktop-file id, without ".desktop"
    std::string path;  // the desktop entry's file
    std::optional<std::string> name;
    std::optional<std::string> startup_wm_class;
};

class ApplicationIndex {
public:
    // `directories` most preferred first: an id found in an earlier directory
    // hides the same id in later ones. `languages` as for
    // DesktopEntry::localized.
    ApplicationIndex(std::vector<std::filesystem::path> directories, std::vector<std::string> languages);

    // Scans the directories again when any of them (or a folder below them)
    // appeared, disappeared or changed since the last scan.
    void refresh();

    const ApplicationRecord* by_id(std::string_view id) const;

    // The application a window belongs to: its application id names a
    // desktop-file id; else its window instance name, then its class name,
    // equals an entry's StartupWMClass; else the instance name, then the
    // class name, equals a desktop-file id (exactly, else ignoring ASCII
    // case). Nothing when none of these holds.
    const ApplicationRecord* match(const WindowClaims& claims) const;

    const std::vector<ApplicationRecord>& records() const { return records_; }

private:
    struct Stamp {
        std::filesystem::path directory;
        std::optional<std::filesystem::file_time_type> modified;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    std::vector<Stamp> current_stamps() const;
    void scan();
    void scan_directory(const std::filesystem::path& root, std::vector<Stamp>& stamps, std::set<std::string>& known);

    std::vector<std::filesystem::path> directories_;
    std::vector<std::string> languages_;
    std::vector<ApplicationRecord> records_;
    std::vector<Stamp> stamps_;
    bool scanned_ = false;
};

}  // namespace glance::platform::linux_desktop
