// The installed applications: every desktop entry in the applications
// directories, by desktop-file id, and the rules that tie a window to one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/linux/apps/desktop_entry.h"
#include "platform/linux/apps/process_identity.h"
#include "platform/linux/apps/window_claims.h"

namespace foveal::platform::linux_desktop {

// What a file's status says of which version of it is there: another
// identity means another file, or the same one written since.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
FileIdentity identity_of(const struct stat& status);

struct ApplicationRecord {
    std::string id;    // desktop-file id, without ".desktop"
    std::string path;  // the desktop entry's file
    std::optional<std::string> name;
    std::optional<std::string> startup_wm_class;
    std::vector<std::string> url_schemes;  // as url_schemes() gives them
    std::optional<std::string> program;    // as entry_program() gives it
    std::optional<ExecProgram> exec;       // as exec_program() gives it
    FileIdentity file;                     // of the file as it was read
};

class ApplicationIndex {
public:
    struct Limits {
        // Entries read in one applications directory, its folders included.
        std::size_t entries_per_directory = 20000;
        // Folders followed in one applications directory, itself included.
        std::size_t folders_per_directory = 256;
        // Folder levels below an applications directory that are read.
        int depth = 3;
    };

    // `directories` most preferred first: an id found in an earlier directory
    // hides the same id in later ones. `languages` as for
    // DesktopEntry::localized.
    ApplicationIndex(std::vector<std::filesystem::path> directories, std::vector<std::string> languages);
    ApplicationIndex(std::vector<std::filesystem::path> directories, std::vector<std::string> languages, Limits limits);

    // Brings the index up to date with the folders: a folder that appeared,
    // disappeared or changed is listed again, and of its entries only those
    // that are new, gone or replaced (another inode under the name) are read
    // or dropped. One status read per folder when nothing changed.
    void refresh();

    // Whether every entry of every applications directory is known. It is
    // not when a directory holds more entries or folders than the limits, a
    // folder lies deeper, or an entry could not be read whole (unreadable,
    // larger than desktop_entry_size_limit). Any of them could be the entry
    // that decides what a window is.
    bool complete() const;
    // The first applications directory of which something is not known.
    std::optional<std::filesystem::path> incomplete_directory() const;

    const ApplicationRecord* by_id(std::string_view id) const;

    // The desktop-file id of an entry file at `path` when it lies in one of
    // the applications directories (whether or not the index holds it).
    std::optional<std::string> id_of_file(const std::filesystem::path& path) const;

    // The application a window belongs to: its application id names a
    // desktop-file id; else its window instance name, then its class name,
    // equals an entry's StartupWMClass; else the instance name, then the
    // class name, equals a desktop-file id (exactly, else ignoring ASCII
    // case). Nothing when none of these holds.
    const ApplicationRecord* match(const WindowClaims& claims) const;

    // The entry a desktop shell takes for a process that nothing else ties
    // to one: the entry whose Exec program (exec_program()), found on
    // `search_path`, is the very file the process runs (`executable`, named
    // `file_name`), when exactly one entry runs it, else when exactly one of
    // them runs it plainly (mousepad's own entry, not its settings entry's
    // "mousepad --preferences"). Nothing when none does, or several alike
    // (LibreOffice's entries all run "libreoffice --MODULE"). Only entries
    // whose program bears the executable's file name are weighed: a program
    // reached through a link of another name is not found.
    const ApplicationRecord* by_executable(std::string_view file_name, const ExecutableFile& executable,
                                           std::string_view search_path) const;

    // Every entry that matches the window by any of those rules, the one
    // match() gives first, the others in the order of the rules.
    std::vector<const ApplicationRecord*> matches(const WindowClaims& claims) const;

    // Reads again those of `records` whose file is no longer the one that
    // was read (edited in place, replaced, gone). True when any was: the
    // records handed out before are then no longer valid.
    bool recheck(std::span<const ApplicationRecord* const> records);

    // The applications, in the order of preference.
    const std::vector<const ApplicationRecord*>& records() const { return records_; }

    // Entry files read since the index was made: what a refresh cost.
    std::size_t entries_read() const { return entries_read_; }

private:
    struct FolderStamp {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t modified_ns = 0;
        friend bool operator==(const FolderStamp&, const FolderStamp&) = default;
    };
    struct Folder {
        int depth = 0;
        std::optional<FolderStamp> stamp;      // nothing while it is missing
        std::map<std::string, ino_t> entries;  // names of the entry files in it, read or not
        std::size_t unknown = 0;               // entries and folders in it not read or followed
    };
    struct EntryFile {
        std::string id;
        ino_t listed_inode = 0;
        bool known = false;                       // read whole
        std::optional<ApplicationRecord> record;  // when it is an application
    };
    struct Directory {
        std::filesystem::path root;
        std::map<std::filesystem::path, Folder> folders;   // by path below the root
        std::map<std::filesystem::path, EntryFile> files;  // by path below the root: the order of preference
        std::size_t read_entries = 0;
    };

    bool refresh_directory(Directory& directory);
    void list_folder(Directory& directory, const std::filesystem::path& relative, int depth);
    void drop_folder(Directory& directory, const std::filesystem::path& relative);
    void drop_contents(Directory& directory, const std::filesystem::path& relative);
    void drop_entry(Directory& directory, const std::filesystem::path& relative);
    void read_entry(Directory& directory, const std::filesystem::path& relative, ino_t listed_inode);
    void rebuild();

    std::vector<std::string> languages_;
    Limits limits_;
    std::vector<Directory> directories_;
    std::vector<const ApplicationRecord*> records_;
    std::unordered_map<std::string_view, std::size_t> by_id_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_wm_class_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_folded_id_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_program_name_;  // the Exec program's file name
    std::vector<std::pair<std::size_t, std::filesystem::path>> locations_;       // beside records_
    std::optional<std::filesystem::path> incomplete_;
    std::size_t entries_read_ = 0;
    bool scanned_ = false;
};

}  // namespace foveal::platform::linux_desktop
