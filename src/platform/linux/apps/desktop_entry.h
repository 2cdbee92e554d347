// Desktop entries: the key files that describe installed applications. Only
// the "Desktop Entry" group is read; that is where an application's name,
// window class and handled MIME types live.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foveal::platform::linux_desktop {

class DesktopEntry {
public:
    // Parses the text of a desktop entry. Lines outside the "Desktop Entry"
    // group, comments and malformed lines are skipped; a key given twice keeps
    // its first value.
    static DesktopEntry parse(std::string_view text);

    // The raw value of a key, with "Key[locale]" spelled out in full.
    std::optional<std::string_view> raw(std::string_view key) const;

    // A string value with its escapes (\s \n \t \r \\) decoded.
    std::optional<std::string> string(std::string_view key) const;

    // The localized value of a key for the first matching name in `languages`
    // (most preferred first, as "de_DE.UTF-8@euro", "de_DE", "de", "C"), tried
    // with the matching rules for lang_COUNTRY@MODIFIER; the plain key last.
    std::optional<std::string> localized(std::string_view key, std::span<const std::string> languages) const;

    // A list value: entries separated by ';', "\;" standing for a ';' inside an
    // entry, empty entries dropped.
    std::vector<std::string> list(std::string_view key) const;

    // A Boolean value: "true" or "false" exactly.
    std::optional<bool> boolean(std::string_view key) const;

    bool empty() const { return keys_.empty(); }

private:
    std::map<std::string, std::string, std::less<>> keys_;
};

// Reads a desktop entry file, at most `desktop_entry_size_limit` bytes of it;
// nothing when it cannot be read or is no regular file.
inline constexpr std::size_t desktop_entry_size_limit = 1 << 20;
std::optional<DesktopEntry> read_desktop_entry(const std::filesystem::path& path);

// The URL schemes an application handles, from its MimeType list: every
// "x-scheme-handler/SCHEME" entry gives SCHEME, lower-cased, once, in order.
std::vector<std::string> url_schemes(const DesktopEntry& entry);

// The words of an Exec value (its string escapes already decoded): split at
// blanks, a word in double quotes keeping its blanks, with \" \` \$ \\ inside
// the quotes standing for the second character. Nothing when a quote is left
// open.
std::optional<std::vector<std::string>> exec_words(std::string_view command);

// The program an entry starts: its TryExec, else the first word of its Exec
// (in double quotes where it has spaces, with \" \` \$ \\ inside them).
// Nothing when it names none.
std::optional<std::string> entry_program(const DesktopEntry& entry);

// The program an entry's Exec runs as the application itself, the first
// word, and whether it runs it plainly, with nothing after it but field codes
// ("evince %U"; "mousepad --preferences" is not plain). Nothing when the
// program is handed anything but options and field codes ("python3
// /usr/share/app/main.py", "env LANG=C app"): such a program runs other
// programs, and its processes say nothing of which. Nothing for a terminal
// application (Terminal=true) either: its window is the terminal's.
struct ExecProgram {
    std::string program;
    bool plain = false;
    friend bool operator==(const ExecProgram&, const ExecProgram&) = default;
};
std::optional<ExecProgram> exec_program(const DesktopEntry& entry);

// Whether the entry is one that launches an application and is not hidden.
bool describes_application(const DesktopEntry& entry);

// The desktop-file id of an entry at `relative_path` below an applications
// directory ("kde4/konsole.desktop" gives "kde4-konsole"): the path with '/'
// turned into '-' and the ".desktop" suffix dropped. Nothing for a path that
// does not end in ".desktop".
std::optional<std::string> desktop_file_id(std::string_view relative_path);

}  // namespace foveal::platform::linux_desktop
