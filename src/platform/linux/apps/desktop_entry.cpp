/*
 * Turns the text of a desktop entry into a map of keys and raw values, and derives from it what
 * the application index records: the localized name, URL schemes, program and id. parse() stores
 * values undecoded, and string(), list() and localized() decode them on access, because a list has
 * to be split while its escapes are still visible. An Exec line is decoded twice, first by
 * string() as a value and then by exec_words() as a quoted command. A missing key comes back as
 * nothing, or as an empty list.
 */
#include "platform/linux/apps/desktop_entry.h"

#include <algorithm>

#include "platform/linux/apps/small_file.h"

namespace foveal::platform::linux_desktop {
namespace {

constexpr std::string_view main_group = "[Desktop Entry]";
constexpr std::string_view desktop_suffix = ".desktop";
constexpr std::string_view scheme_prefix = "x-scheme-handler/";

std::string_view trimmed(std::string_view text) {
    // The carriage return is included so that files with CRLF line ends read the same. The result
    // is a view into the text passed in.
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Decodes the escapes of a string value ("\;" is a ';' inside a list entry).
std::string unescaped(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == value.size()) {
            out.push_back(c);
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            case ';': out.push_back(';'); break;
            default:
                // An unknown escape keeps both characters. Exec relies on this: "\$" passes
                // through here unchanged and is decoded by exec_words().
                out.push_back('\\');
                out.push_back(next);
                break;
        }
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// The locale names a language name stands for, in the order the lookup tries
// them: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang. The encoding
// part (".UTF-8") never takes part in matching.
std::vector<std::string> locale_candidates(std::string_view name) {
    std::string_view modifier;
    // The modifier is cut off first because it follows the encoding. "sr_RS.UTF-8@latin" splits
    // into "sr", "_RS" and "@latin", and gives sr_RS@latin, sr_RS, sr@latin, sr. The parts keep
    // their leading mark, so joining them rebuilds the name.
    if (const auto at = name.find('@'); at != std::string_view::npos) {
        modifier = name.substr(at);
        name = name.substr(0, at);
    }
    if (const auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    std::string_view lang = name;
    std::string_view country;
    if (const auto underscore = name.find('_'); underscore != std::string_view::npos) {
        lang = name.substr(0, underscore);
        country = name.substr(underscore);
    }
    std::vector<std::string> out;
    if (!country.empty() && !modifier.empty())
        out.push_back(std::string(lang) + std::string(country) + std::string(modifier));
    if (!country.empty()) out.push_back(std::string(lang) + std::string(country));
    if (!modifier.empty()) out.push_back(std::string(lang) + std::string(modifier));
    out.emplace_back(lang);
    return out;
}

}  // namespace

DesktopEntry DesktopEntry::parse(std::string_view text) {
    DesktopEntry entry;
    bool in_main_group = false;
    bool seen_main_group = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline empties the text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // A second "Desktop Entry" group is not a continuation of the first.
            in_main_group = line == main_group && !seen_main_group;
            if (in_main_group) seen_main_group = true;
            continue;
        }
        if (!in_main_group) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty()) continue;
        // The first of two equal keys wins, as emplace does not overwrite. Only the first '='
        // separates, so "Exec=env A=1 app" keeps "env A=1 app". Keys such as "Name[de]" are stored
        // whole, the form localized() looks up.
        entry.keys_.emplace(std::string(key), std::string(trimmed(line.substr(equals + 1))));
    }
    return entry;
}

// The view points into the entry's own map and must not outlive the entry.
std::optional<std::string_view> DesktopEntry::raw(std::string_view key) const {
    const auto it = keys_.find(key);
    if (it == keys_.end()) return std::nullopt;
    return std::string_view(it->second);
}

std::optional<std::string> DesktopEntry::string(std::string_view key) const {
    const auto value = raw(key);
    if (!value) return std::nullopt;
    return unescaped(*value);
}

// For the languages "de_AT" and "fr" the keys tried are Name[de_AT], Name[de], Name[fr] and then
// plain Name. "C" or "POSIX" ends the search early, since the plain value is the one for them.
std::optional<std::string> DesktopEntry::localized(std::string_view key, std::span<const std::string> languages) const {
    for (const auto& language : languages) {
        if (language == "C" || language == "POSIX") break;
        for (const auto& candidate : locale_candidates(language)) {
            std::string localized_key(key);
            localized_key.append("[").append(candidate).append("]");
            if (auto value = string(localized_key)) return value;
        }
    }
    return string(key);
}

std::vector<std::string> DesktopEntry::list(std::string_view key) const {
    std::vector<std::string> out;
    const auto value = raw(key);
    if (!value) return out;
    // Entries are split on the bare ';' of the raw value, each then decoded
    // on its own, so that "\\;" ends an entry with a backslash.
    std::string current;
    auto finish = [&] {
        // Empty pieces are dropped, so "a;;b;" gives "a" and "b".
        if (!current.empty()) out.push_back(unescaped(current));
        current.clear();
    };
    for (std::size_t i = 0; i < value->size(); ++i) {
        const char c = (*value)[i];
        if (c == '\\' && i + 1 < value->size()) {
            // The pair is copied undecoded, so that an escaped ';' does not split: "a;b\;c" gives
            // "a" and "b;c".
            current.push_back(c);
            current.push_back((*value)[++i]);
        } else if (c == ';') {
            finish();
        } else {
            current.push_back(c);
        }
    }
    finish();
    return out;
}

// Only the exact words count; "True" or "1" gives nothing, which the callers here treat as false.
std::optional<bool> DesktopEntry::boolean(std::string_view key) const {
    const auto value = raw(key);
    if (!value) return std::nullopt;
    if (*value == "true") return true;
    if (*value == "false") return false;
    return std::nullopt;
}

// Text that is no desktop entry still parses, to an entry without keys; nothing is returned only
// when the text cannot be read.
std::optional<DesktopEntry> read_desktop_entry(const std::filesystem::path& path) {
    const auto text = read_small_file(path, desktop_entry_size_limit);
    if (!text) return std::nullopt;
    return DesktopEntry::parse(*text);
}

std::vector<std::string> url_schemes(const DesktopEntry& entry) {
    std::vector<std::string> schemes;
    for (const auto& type : entry.list("MimeType")) {
        // Lowered before comparing, so "x-scheme-handler/HTTP" and "x-scheme-handler/http" give a
        // single "http", at the place of the first.
        const std::string lower = ascii_lower(trimmed(type));
        if (!lower.starts_with(scheme_prefix)) continue;
        std::string scheme = lower.substr(scheme_prefix.size());
        if (scheme.empty()) continue;
        if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) schemes.push_back(std::move(scheme));
    }
    return schemes;
}

// A blank command gives no words, an unterminated quote gives nothing at all. A quote opens only
// at the start of a word: "a"b gives a and b, while a"b c" gives a"b and c" with the quotes kept.
std::optional<std::vector<std::string>> exec_words(std::string_view command) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const auto is_blank = [&] { return command[i] == ' ' || command[i] == '\t'; };
    while (true) {
        while (i < command.size() && is_blank()) ++i;
        if (i == command.size()) return words;
        std::string word;
        if (command[i] != '"') {
            while (i < command.size() && !is_blank()) word.push_back(command[i++]);
            words.push_back(std::move(word));
            continue;
        }
        for (++i;; ++i) {
            // An unterminated quote makes no command.
            if (i == command.size()) return std::nullopt;
            const char c = command[i];
            if (c == '"') break;
            if (c == '\\' && i + 1 < command.size()) {
                const char next = command[i + 1];
                // Within quotes a backslash escapes only these four characters; before any other
                // it stays in the word.
                if (next == '"' || next == '`' || next == '$' || next == '\\') {
                    word.push_back(next);
                    ++i;
                    continue;
                }
            }
            word.push_back(c);
        }
        ++i;
        words.push_back(std::move(word));
    }
}

std::optional<std::string> entry_program(const DesktopEntry& entry) {
    // An empty TryExec counts as absent, and the first word of Exec is used instead.
    if (auto program = entry.string("TryExec"); program && !program->empty()) return program;
    const auto command = entry.string("Exec");
    if (!command) return std::nullopt;
    auto words = exec_words(*command);
    if (!words || words->empty() || words->front().empty()) return std::nullopt;
    return std::move(words->front());
}

std::optional<ExecProgram> exec_program(const DesktopEntry& entry) {
    // A terminal application's window is its terminal's.
    if (entry.boolean("Terminal").value_or(false)) return std::nullopt;
    const auto command = entry.string("Exec");
    if (!command) return std::nullopt;
    auto words = exec_words(*command);
    if (!words || words->empty() || words->front().empty()) return std::nullopt;
    // Exactly two characters, so "%U" is a field code but "--file=%U" is not and is weighed as an
    // option.
    const auto is_field_code = [](std::string_view word) {
        return word.size() == 2 && word[0] == '%' &&
               std::string_view("fFuUdDnNickvm").find(word[1]) != std::string_view::npos;
    };
    ExecProgram program{std::move(words->front()), true};
    for (std::size_t i = 1; i < words->size(); ++i) {
        const std::string& word = (*words)[i];
        if (is_field_code(word)) continue;
        // Any word that is neither a field code nor an option gives up the entry: in "env A=1 app"
        // the program is "env", which says nothing of the application. "app %U" is plain, "app
        // --new-window %U" is not, and "app --profile work" gives nothing because of "work".
        if (word.size() < 2 || word[0] != '-') return std::nullopt;
        program.plain = false;
    }
    return program;
}

bool describes_application(const DesktopEntry& entry) {
    if (entry.boolean("Hidden").value_or(false)) return false;
    // A missing Type compares unequal, so such an entry is no application.
    return entry.string("Type") == "Application";
}

// "kde/foo.desktop" gives "kde-foo", the same id as a file "kde-foo.desktop" in the root itself;
// the index then lets only the first of the two have it.
std::optional<std::string> desktop_file_id(std::string_view relative_path) {
    while (relative_path.starts_with('/')) relative_path.remove_prefix(1);
    if (!relative_path.ends_with(desktop_suffix) || relative_path.size() == desktop_suffix.size()) return std::nullopt;
    relative_path.remove_suffix(desktop_suffix.size());
    std::string id(relative_path);
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

}  // namespace foveal::platform::linux_desktop
