// What the registry says applications are: the URL schemes a program's
// registration declares (RegisteredApplications and StartMenuInternet, the
// counterpart of the URL types a macOS bundle declares), and the program
// a file type's registration opens (for the content application).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace foveal::windows {

// The schemes (value names of Capabilities\URLAssociations) of every
// registration, under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, whose
// program is the executable at `executable`: the StartMenuInternet client
// whose shell\open\command runs it, and each RegisteredApplications entry
// whose capabilities' ProgIDs open with it. In registry order, without
// repeats.
std::vector<std::string> registered_url_schemes(const std::wstring& executable);

// The program a command line runs: its first word, without quotes, with
// environment variables expanded ("%SystemRoot%\system32\NOTEPAD.EXE %1").
std::wstring program_of_command(const std::wstring& command);

// The command under `key`\shell\open\command (its default value), or nothing.
std::optional<std::wstring> open_command(HKEY root, const std::wstring& key);

}  // namespace foveal::windows
