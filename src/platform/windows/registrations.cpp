#include "platform/windows/registrations.h"

#include <algorithm>

#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

namespace foveal::windows {
namespace {

const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

// A string value (REG_SZ or REG_EXPAND_SZ, expanded) of an open key; an
// empty name reads the default value.
std::optional<std::wstring> string_value(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > 65536) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    if (type == REG_EXPAND_SZ) {
        wchar_t expanded[32768];
        const DWORD length = ExpandEnvironmentStringsW(value.c_str(), expanded, 32768);
        if (length == 0 || length > 32768) return std::nullopt;
        value = expanded;
    }
    return value;
}

// The names of a key's subkeys, or of its values, in the registry's order.
std::vector<std::wstring> names_in(HKEY key, bool values) {
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        const LONG status = values ? RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr)
                                   : RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

void add_scheme(std::vector<std::string>& schemes, const std::wstring& scheme) {
    std::string text = utf8_of(scheme);
    if (std::find(schemes.begin(), schemes.end(), text) == schemes.end()) schemes.push_back(std::move(text));
}

bool runs(const std::optional<std::wstring>& command, const std::wstring& executable) {
    return command && same_path(program_of_command(*command), executable);
}

// The URL associations of a capabilities key: each scheme whose ProgID
// opens with the executable (`any` takes every scheme: the client's own
// command has already named it).
void add_associations(std::vector<std::string>& schemes, HKEY root, const std::wstring& capabilities,
                      const std::wstring& executable, bool any) {
    const RegistryKey associations = RegistryKey::open(root, (capabilities + L"\\URLAssociations").c_str());
    if (!associations) return;
    for (const std::wstring& scheme : names_in(associations.get(), true)) {
        if (any) {
            add_scheme(schemes, scheme);
            continue;
        }
        const auto prog_id = string_value(associations.get(), scheme.c_str());
        if (!prog_id) continue;
        for (const HKEY classes_root : roots) {
            if (runs(open_command(classes_root, L"Software\\Classes\\" + *prog_id), executable)) {
                add_scheme(schemes, scheme);
                break;
            }
        }
    }
}

}  // namespace

std::wstring program_of_command(const std::wstring& command) {
    std::wstring rest = command;
    rest.erase(0, rest.find_first_not_of(L" \t"));
    std::wstring program;
    if (!rest.empty() && rest.front() == L'"') {
        const auto close = rest.find(L'"', 1);
        program = rest.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    } else {
        program = rest.substr(0, rest.find_first_of(L" \t"));
    }
    wchar_t expanded[32768];
    const DWORD length = ExpandEnvironmentStringsW(program.c_str(), expanded, 32768);
    return length == 0 || length > 32768 ? program : std::wstring(expanded);
}

std::optional<std::wstring> open_command(HKEY root, const std::wstring& key) {
    const RegistryKey command = RegistryKey::open(root, (key + L"\\shell\\open\\command").c_str());
    if (!command) return std::nullopt;
    return string_value(command.get(), L"");
}

std::vector<std::string> registered_url_schemes(const std::wstring& executable) {
    std::vector<std::string> schemes;
    for (const HKEY root : roots) {
        const std::wstring clients = L"Software\\Clients\\StartMenuInternet";
        if (const RegistryKey key = RegistryKey::open(root, clients.c_str())) {
            for (const std::wstring& client : names_in(key.get(), false)) {
                std::wstring path = clients;
                path += L"\\";
                path += client;
                if (!runs(open_command(root, path), executable)) continue;
                path += L"\\Capabilities";
                add_associations(schemes, root, path, executable, true);
            }
        }
        if (const RegistryKey key = RegistryKey::open(root, L"Software\\RegisteredApplications")) {
            for (const std::wstring& application : names_in(key.get(), true)) {
                const auto capabilities = string_value(key.get(), application.c_str());
                if (capabilities) add_associations(schemes, root, *capabilities, executable, false);
            }
        }
    }
    return schemes;
}

}  // namespace foveal::windows
