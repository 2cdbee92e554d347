/*
 * Keeps the desktop entries found below a list of root directories in memory and answers which of
 * them a window or a running program belongs to. refresh() compares folder stamps, lists what
 * changed and reads entries into each directory's file map; rebuild() then derives the ordered
 * records and the lookup tables from those maps. The tables hold pointers and string views into
 * the file maps, so whatever reads or drops an entry must be followed by rebuild() before the next
 * lookup. Folder stamps do not show an entry edited in place, which is what recheck() is for.
 */
#include "platform/linux/apps/application_index.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/linux/apps/small_file.h"

namespace foveal::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view desktop_suffix = ".desktop";

// Changes A to Z only, whatever the process locale, so bytes of UTF-8 letters pass through
// untouched: "Org.Foo" becomes "org.foo".
std::string ascii_folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// Seconds and nanoseconds go into one integer, so two changes within one second still differ where
// the file system keeps finer times: 5 s and 20 ns give 5000000020.
std::int64_t modified_ns(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// Whether `path` is `folder` or lies below it.
bool is_within(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return true;
    // Compared part by part, not as text: "kde" holds "kde/a.desktop" but not "kde4/a.desktop".
    auto inner = path.begin();
    for (const auto& part : folder) {
        if (inner == path.end() || *inner != part) return false;
        ++inner;
    }
    return true;
}

struct CloseDirectory {
    void operator()(DIR* directory) const { closedir(directory); }
};

enum class Kind { entry, folder, other };

// What a listed name is, links followed; a dangling link is nothing.
Kind kind_of(DIR* directory, const dirent& item, bool& linked) {
    // The listing's own type settles most names without a status call; only links and names of
    // unknown type go on to fstatat, whose zero flags make it follow the link.
    linked = item.d_type == DT_LNK;
    if (item.d_type == DT_DIR) return Kind::folder;
    if (item.d_type == DT_REG) return Kind::entry;
    if (item.d_type != DT_LNK && item.d_type != DT_UNKNOWN) return Kind::other;
    struct stat status {};
    if (fstatat(dirfd(directory), item.d_name, &status, 0) != 0) return Kind::other;
    if (S_ISDIR(status.st_mode)) return Kind::folder;
    if (S_ISREG(status.st_mode)) return Kind::entry;
    return Kind::other;
}

// A file named just ".desktop" is refused, since its id would be empty.
bool is_entry_name(std::string_view name) {
    return name.size() > desktop_suffix.size() && name.ends_with(desktop_suffix);
}

}  // namespace

FileIdentity identity_of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, modified_ns(status)};
}

ApplicationIndex::ApplicationIndex(std::vector<fs::path> directories, std::vector<std::string> languages)
    : ApplicationIndex(std::move(directories), std::move(languages), Limits{}) {}

ApplicationIndex::ApplicationIndex(std::vector<fs::path> directories, std::vector<std::string> languages, Limits limits)
    : languages_(std::move(languages)), limits_(limits) {
    for (auto& root : directories) directories_.push_back(Directory{std::move(root), {}, {}, 0});
}

// The first call lists every root from depth 0 and always rebuilds; later calls go by the stamps
// and rebuild only when some folder was listed again.
void ApplicationIndex::refresh() {
    bool changed = !scanned_;
    for (auto& directory : directories_) {
        if (!scanned_) list_folder(directory, {}, 0);
        else if (refresh_directory(directory)) changed = true;
    }
    scanned_ = true;
    if (changed) rebuild();
}

bool ApplicationIndex::refresh_directory(Directory& directory) {
    // The paths are copied because list_folder() adds to and erases from the map that would
    // otherwise be walked here.
    std::vector<fs::path> known;
    known.reserve(directory.folders.size());
    for (const auto& [relative, folder] : directory.folders) known.push_back(relative);
    bool changed = false;
    // Parents come first: a parent listed again may already have dropped a
    // folder below it.
    for (const auto& relative : known) {
        const auto folder = directory.folders.find(relative);
        if (folder == directory.folders.end()) continue;
        struct stat status {};
        std::optional<FolderStamp> now;
        // A path that is gone or no longer a folder leaves this empty, which equals the empty
        // stamp of a root already known as missing, so such a root is not listed again on each
        // refresh.
        if (stat((directory.root / relative).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            now = FolderStamp{status.st_dev, status.st_ino, modified_ns(status)};
        if (now == folder->second.stamp) continue;
        list_folder(directory, relative, folder->second.depth);
        changed = true;
    }
    return changed;
}

// Replaces what is known of one folder and descends only into subfolders not yet known. A root has
// an empty relative path and depth 0. The tables are stale afterwards until the caller runs
// rebuild().
void ApplicationIndex::list_folder(Directory& directory, const fs::path& relative, int depth) {
    const fs::path full = relative.empty() ? directory.root : directory.root / relative;
    // A map reference survives the insertions made by the recursion below and the erasing of other
    // folders. Only dropping this very folder ends it, and that branch returns at once.
    Folder& folder = directory.folders[relative];
    folder.depth = depth;
    folder.unknown = 0;

    // The status is taken before the names are read: a change made during the listing then gives
    // the folder a later time than the stamp, and the next refresh lists it again.
    struct stat status {};
    const bool exists = stat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    std::unique_ptr<DIR, CloseDirectory> listing(exists ? opendir(full.c_str()) : nullptr);
    if (!listing) {
        drop_contents(directory, relative);
        if (exists) {
            // There, but it cannot be listed: what it holds is not known.
            folder.stamp = FolderStamp{status.st_dev, status.st_ino, modified_ns(status)};
            // One is enough to make the index incomplete, however many entries the folder holds.
            folder.unknown = 1;
        } else if (relative.empty()) {
            // A missing applications directory stays known as missing, so
            // that it is noticed when it appears.
            folder.stamp.reset();
        } else {
            drop_folder(directory, relative);
        }
        return;
    }
    folder.stamp = FolderStamp{status.st_dev, status.st_ino, modified_ns(status)};

    // Sorted by name, so that which entries are left out at the limit does not depend on the order
    // readdir gives.
    std::map<std::string, ino_t> entries;
    std::vector<std::pair<std::string, bool>> folders;  // name, reached through a link
    while (const dirent* item = readdir(listing.get())) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        bool linked = false;
        const Kind kind = kind_of(listing.get(), *item, linked);
        if (kind == Kind::folder) folders.emplace_back(name, linked);
        if (kind == Kind::entry && is_entry_name(name)) entries.emplace(name, item->d_ino);
    }
    // Closed before the recursion, so that a deep tree does not hold one open directory per level.
    listing.reset();

    // Entries: the gone dropped, the new and the replaced read.
    for (const auto& [name, inode] : folder.entries)
        if (!entries.count(name)) drop_entry(directory, relative / name);
    // Entries left out at the limit are not put in here, so the next listing of this folder tries
    // them again.
    std::map<std::string, ino_t> kept;
    for (const auto& [name, inode] : entries) {
        const auto before = folder.entries.find(name);
        const fs::path path = relative / name;
        // The same inode under the same name counts as unchanged. A file written elsewhere and
        // renamed into place has another inode and is read again.
        if (before != folder.entries.end() && before->second == inode && directory.files.count(path)) {
            kept.emplace(name, inode);
            continue;
        }
        // Only entries not yet held are stopped by the limit; a replaced one takes no further
        // place. With a limit of 20000 and 20000 held, a new entry is counted as unknown while a
        // replaced one is still read.
        if (directory.read_entries >= limits_.entries_per_directory && !directory.files.count(path)) {
            ++folder.unknown;
            continue;
        }
        read_entry(directory, path, inode);
        kept.emplace(name, inode);
    }
    folder.entries = std::move(kept);

    // Folders: the gone dropped, the new followed.
    std::vector<fs::path> gone;
    // Not a structured binding: clang before 16 cannot capture one in the lambda.
    for (const auto& followed : directory.folders) {
        const fs::path& path = followed.first;
        // Direct children only: drop_folder() takes whatever lies below them.
        if (!path.empty() && path.parent_path() == relative &&
            std::none_of(folders.begin(), folders.end(), [&](const auto& f) { return f.first == path.filename(); }))
            gone.push_back(path);
    }
    for (const auto& path : gone) drop_folder(directory, path);
    for (const auto& [name, linked] : folders) {
        const fs::path path = relative / name;
        // A known folder has a stamp of its own, and refresh_directory() compares it separately.
        if (directory.folders.count(path)) continue;
        // With a depth limit of 3, "a/b/c" is at level 3 and is listed, while "a/b/c/d" would be
        // at level 4 and only counts as unknown.
        if (depth + 1 > limits_.depth || directory.folders.size() >= limits_.folders_per_directory) {
            ++folder.unknown;
            continue;
        }
        if (linked) {
            // A link back to a folder on the way here holds nothing new.
            struct stat target {};
            if (stat((full / name).c_str(), &target) != 0) continue;
            bool loop = false;
            // Climbs from this folder to the root, whose path is empty, comparing device and
            // inode. For a link "a/b/up" that leads to "a", the steps are "a/b", then "a", which
            // matches. This needs each folder's stamp to be set before its subfolders are
            // followed, as is done above. A loop does not count as unknown.
            for (fs::path up = relative;; up = up.parent_path()) {
                const auto ancestor = directory.folders.find(up);
                if (ancestor != directory.folders.end() && ancestor->second.stamp &&
                    ancestor->second.stamp->device == target.st_dev && ancestor->second.stamp->inode == target.st_ino)
                    loop = true;
                if (loop || up.empty()) break;
            }
            if (loop) continue;
        }
        list_folder(directory, path, depth + 1);
    }
}

// Erases the folder and all below it, with their entries, but never the root. The path passed in
// must not be a reference to a key of the folder map, since erasing that key would destroy it
// while the loop still compares against it.
void ApplicationIndex::drop_folder(Directory& directory, const fs::path& relative) {
    for (auto it = directory.folders.begin(); it != directory.folders.end();) {
        if (it->first.empty() || !is_within(it->first, relative)) {
            ++it;
            continue;
        }
        for (const auto& [name, inode] : it->second.entries) drop_entry(directory, it->first / name);
        it = directory.folders.erase(it);
    }
}

// Empties the folder but keeps its own node, so the caller's reference to it stays good. Paths
// below are gathered first because dropping them alters the map; one already erased along with its
// parent is simply not found.
void ApplicationIndex::drop_contents(Directory& directory, const fs::path& relative) {
    Folder& folder = directory.folders[relative];
    for (const auto& [name, inode] : folder.entries) drop_entry(directory, relative / name);
    folder.entries.clear();
    std::vector<fs::path> below;
    for (const auto& [path, other] : directory.folders)
        if (path != relative && is_within(path, relative)) below.push_back(path);
    for (const auto& path : below) drop_folder(directory, path);
}

// The count falls only when the entry was held, so names passed over at the limit can be dropped
// without upsetting it. The record goes too, leaving pointers in the tables dangling until
// rebuild().
void ApplicationIndex::drop_entry(Directory& directory, const fs::path& relative) {
    if (directory.files.erase(relative)) --directory.read_entries;
}

// Leaves one of three states: not known, when the text could not be read whole; known without a
// record, when it describes no application; known with a record. All three keep the id and count
// towards the limit.
void ApplicationIndex::read_entry(Directory& directory, const fs::path& relative, ino_t listed_inode) {
    const auto id = desktop_file_id(relative.generic_string());
    if (!id) return;
    // Has to come before the indexing below, which creates the entry and would hide that it is
    // new.
    if (!directory.files.count(relative)) ++directory.read_entries;
    EntryFile& file = directory.files[relative];
    file.id = *id;
    file.listed_inode = listed_inode;
    // Cleared first, so that a failed second read does not leave the old record standing.
    file.known = false;
    file.record.reset();

    const fs::path full = directory.root / relative;
    struct stat status {};
    // One byte more than the limit tells an entry that is too large.
    const auto text = read_small_file(full, desktop_entry_size_limit + 1, &status);
    ++entries_read_;
    if (!text || text->size() > desktop_entry_size_limit) return;
    file.known = true;
    const auto entry = DesktopEntry::parse(*text);
    if (!describes_application(entry)) return;
    file.record = ApplicationRecord{*id,
                                    full.string(),
                                    entry.localized("Name", languages_),
                                    entry.string("StartupWMClass"),
                                    url_schemes(entry),
                                    entry_program(entry),
                                    exec_program(entry),
                                    identity_of(status)};
}

// Derives everything anew from the file maps. Records and their places are pushed together, so one
// index serves both. Map nodes do not move, so the pointers and views stay good until their entry
// is read again or dropped.
void ApplicationIndex::rebuild() {
    records_.clear();
    by_id_.clear();
    by_wm_class_.clear();
    by_folded_id_.clear();
    by_program_name_.clear();
    incomplete_.reset();
    locations_.clear();
    std::unordered_set<std::string_view> taken;
    for (std::size_t d = 0; d < directories_.size(); ++d) {
        Directory& directory = directories_[d];
        for (const auto& [relative, folder] : directory.folders)
            if (folder.unknown && !incomplete_) incomplete_ = directory.root;
        for (auto& [relative, file] : directory.files) {
            if (!file.known && !incomplete_) incomplete_ = directory.root;
            // An id is taken by the first entry that has it, even when that
            // entry hides the application or cannot be read.
            if (!taken.insert(file.id).second) continue;
            // Comes after the id was taken: an entry with Hidden=true in an earlier directory
            // thereby removes the application of that id from all later ones.
            if (!file.record) continue;
            records_.push_back(&*file.record);
            locations_.push_back({d, relative});
        }
    }
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const ApplicationRecord& record = *records_[i];
        by_id_.emplace(record.id, i);
        if (record.startup_wm_class) by_wm_class_[*record.startup_wm_class].push_back(i);
        by_folded_id_[ascii_folded(record.id)].push_back(i);
        // Keyed by file name alone, so "/usr/bin/foo" and "foo" share a key; by_executable() then
        // tells them apart by the file itself.
        if (record.exec) by_program_name_[fs::path(record.exec->program).filename().string()].push_back(i);
    }
}

bool ApplicationIndex::complete() const { return !incomplete_; }

std::optional<fs::path> ApplicationIndex::incomplete_directory() const { return incomplete_; }

const ApplicationRecord* ApplicationIndex::by_id(std::string_view id) const {
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : records_[it->second];
}

// The name table narrows the candidates before any path is resolved, and only those resolving to
// the same file are counted. If three entries run it and one does so plainly, that one is given;
// if two do, the answer is null.
const ApplicationRecord* ApplicationIndex::by_executable(std::string_view file_name, const ExecutableFile& executable,
                                                         std::string_view search_path) const {
    const auto named = by_program_name_.find(std::string(file_name));
    if (named == by_program_name_.end()) return nullptr;
    const ApplicationRecord* running = nullptr;
    const ApplicationRecord* plainly = nullptr;
    std::size_t count = 0;
    std::size_t plain_count = 0;
    for (const std::size_t i : named->second) {
        const ApplicationRecord* record = records_[i];
        const auto program = resolve_program(record->exec->program, search_path);
        if (!program || file_at(*program) != executable) continue;
        running = record;
        ++count;
        if (record->exec->plain) {
            plainly = record;
            ++plain_count;
        }
    }
    if (count == 1) return running;
    return plain_count == 1 ? plainly : nullptr;
}

// Works on the text of the paths only, without touching the disk or resolving links. Below the
// root "/usr/share/applications", the path "/usr/share/applications/kde/foo.desktop" gives
// "kde-foo". The first root that contains the path decides.
std::optional<std::string> ApplicationIndex::id_of_file(const fs::path& path) const {
    const fs::path normal = path.lexically_normal();
    for (const auto& directory : directories_) {
        const fs::path root = directory.root.lexically_normal();
        if (!is_within(normal, root) || normal == root) continue;
        return desktop_file_id(normal.lexically_relative(root).generic_string());
    }
    return std::nullopt;
}

std::vector<const ApplicationRecord*> ApplicationIndex::matches(const WindowClaims& claims) const {
    std::vector<const ApplicationRecord*> found;
    auto add = [&](const ApplicationRecord* record) {
        // A record matched by several rules keeps the place of the first, so the front stays the
        // answer of match().
        if (record && std::find(found.begin(), found.end(), record) == found.end()) found.push_back(record);
    };
    auto add_all = [&](const std::vector<std::size_t>* indexes) {
        if (indexes)
            for (const auto i : *indexes) add(records_[i]);
    };
    if (claims.application_id && !claims.application_id->empty()) add(by_id(*claims.application_id));

    // The instance name first, as desktop shells do: browsers give every
    // window of theirs one class and tell their web applications apart by
    // the instance.
    std::vector<std::string_view> names;
    if (claims.instance_name && !claims.instance_name->empty()) names.push_back(*claims.instance_name);
    if (claims.class_name && !claims.class_name->empty()) names.push_back(*claims.class_name);
    // Both names go through the StartupWMClass table before either is tried as an id: a class name
    // that equals a StartupWMClass outranks an instance name that equals an id.
    for (const auto name : names) {
        const auto it = by_wm_class_.find(name);
        add_all(it == by_wm_class_.end() ? nullptr : &it->second);
    }
    for (const auto name : names) {
        add(by_id(name));
        // The folded table also holds the exact match just added, which add() then passes over.
        const auto it = by_folded_id_.find(ascii_folded(name));
        add_all(it == by_folded_id_.end() ? nullptr : &it->second);
    }
    return found;
}

const ApplicationRecord* ApplicationIndex::match(const WindowClaims& claims) const {
    const auto found = matches(claims);
    return found.empty() ? nullptr : found.front();
}

// The records must still be current, since each is dereferenced.
bool ApplicationIndex::recheck(std::span<const ApplicationRecord* const> records) {
    // Gathered first and read afterwards: read_entry() destroys the record it replaces, and the
    // checks still need the records and the id table's views into them.
    std::vector<std::pair<std::size_t, fs::path>> stale;
    for (const auto* record : records) {
        struct stat status {};
        if (stat(record->path.c_str(), &status) == 0 && identity_of(status) == record->file) continue;
        const auto it = by_id_.find(record->id);
        // Only the record now held under its id is read again, as the index found there also gives
        // its place in locations_.
        if (it == by_id_.end() || records_[it->second] != record) continue;
        stale.push_back(locations_[it->second]);
    }
    if (stale.empty()) return false;
    for (const auto& [d, relative] : stale) {
        Directory& directory = directories_[d];
        const auto file = directory.files.find(relative);
        // An entry whose file can no longer be read stays here as unknown, which makes the index
        // incomplete until a refresh lists its folder again.
        if (file != directory.files.end()) read_entry(directory, relative, file->second.listed_inode);
    }
    rebuild();
    return true;
}

}  // namespace foveal::platform::linux_desktop
