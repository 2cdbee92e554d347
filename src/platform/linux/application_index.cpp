#include "platform/linux/application_index.h"

#include <algorithm>
#include <set>

namespace glance::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// Deep trees of applications folders do not exist; a cycle of links must not
// make the scan endless.
constexpr int directory_depth_limit = 4;
constexpr std::size_t records_limit = 20000;

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::optional<fs::file_time_type> modified_time(const fs::path& directory) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) return std::nullopt;
    const auto time = fs::last_write_time(directory, error);
    if (error) return std::nullopt;
    return time;
}

}  // namespace

ApplicationIndex::ApplicationIndex(std::vector<fs::path> directories, std::vector<std::string> languages)
    : directories_(std::move(directories)), languages_(std::move(languages)) {}

std::vector<ApplicationIndex::Stamp> ApplicationIndex::current_stamps() const {
    std::vector<Stamp> stamps;
    stamps.reserve(stamps_.size());
    for (const auto& stamp : stamps_) stamps.push_back({stamp.directory, modified_time(stamp.directory)});
    return stamps;
}

void ApplicationIndex::refresh() {
    if (scanned_ && current_stamps() == stamps_) return;
    scan();
}

void ApplicationIndex::scan() {
    records_.clear();
    std::vector<Stamp> stamps;
    std::set<std::string> known;
    for (const auto& directory : directories_) scan_directory(directory, stamps, known);
    stamps_ = std::move(stamps);
    scanned_ = true;
}

void ApplicationIndex::scan_directory(const fs::path& root, std::vector<Stamp>& stamps, std::set<std::string>& known) {
    stamps.push_back({root, modified_time(root)});
    if (!stamps.back().modified) return;

    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    std::vector<fs::path> files;
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::directory_entry& item = *it;
        std::error_code type_error;
        if (item.is_directory(type_error)) {
            if (it.depth() + 1 >= directory_depth_limit) {
                it.disable_recursion_pending();
                continue;
            }
            stamps.push_back({item.path(), modified_time(item.path())});
            continue;
        }
        if (item.path().extension() == ".desktop" && item.is_regular_file(type_error)) files.push_back(item.path());
    }
    // Directory order is the file system's; sorting makes the first of two
    // equal claims the same on every scan.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        if (records_.size() >= records_limit) break;
        const auto id = desktop_file_id(file.lexically_relative(root).generic_string());
        if (!id || known.count(*id)) continue;
        // An id is taken by the first directory that has it, even when that
        // entry hides the application.
        known.insert(*id);
        const auto entry = read_desktop_entry(file);
        if (!entry || !describes_application(*entry)) continue;
        records_.push_back({*id, file.string(), entry->localized("Name", languages_), entry->string("StartupWMClass")});
    }
}

const ApplicationRecord* ApplicationIndex::by_id(std::string_view id) const {
    for (const auto& record : records_)
        if (record.id == id) return &record;
    return nullptr;
}

const ApplicationRecord* ApplicationIndex::match(const WindowClaims& claims) const {
    if (claims.application_id && !claims.application_id->empty())
        if (const auto* record = by_id(*claims.application_id)) return record;

    // The instance name first, as desktop shells do: browsers give every
    // window of theirs one class and tell their web applications apart by
    // the instance.
    std::vector<std::string_view> names;
    if (claims.instance_name && !claims.instance_name->empty()) names.push_back(*claims.instance_name);
    if (claims.class_name && !claims.class_name->empty()) names.push_back(*claims.class_name);

    for (const auto name : names)
        for (const auto& record : records_)
            if (record.startup_wm_class == name) return &record;
    for (const auto name : names) {
        if (const auto* record = by_id(name)) return record;
        for (const auto& record : records_)
            if (equal_ignoring_ascii_case(record.id, name)) return &record;
    }
    return nullptr;
}

}  // namespace glance::platform::linux_desktop
