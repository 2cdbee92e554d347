// Paths are UTF-8 here as everywhere in foveal, so files are opened through
// Windows' wide-character calls, never the code page's.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/utf.h"
#include "platform/sim/files.h"

namespace foveal::sim {
namespace {

// wchar_t holds 16 bits on Windows, so the UTF-16 units are copied one for one, and a character
// outside the basic plane stays a surrogate pair.
std::wstring wide_path(const std::string& path) {
    const std::u16string units = common::to_utf16(path);
    return {units.begin(), units.end()};
}

struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

FileStamp stamp_of(const std::string& path) {
    // An access of 0 asks for the file's attributes only, and sharing everything lets others
    // write, rename or delete the file while the handle is open. The backup flag lets a folder be
    // opened too.
    const HANDLE file = CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return {};
    // The high half is widened before the shift, because a DWORD has only 32 bits: high 1 and low
    // 5 give 4294967301.
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
    // A file time counts 100 ns steps.
    return {
        true,
        static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)) * 100,
        static_cast<std::int64_t>(join(info.nFileSizeHigh, info.nFileSizeLow)), info.dwVolumeSerialNumber,
        join(info.nFileIndexHigh, info.nFileIndexLow)};
}

bool read_whole_file(const std::string& path, std::string& content, int& error) {
    // The b keeps line ends and Ctrl-Z as plain bytes, and the N keeps child processes from
    // inheriting the file.
    const std::unique_ptr<std::FILE, Closer> file(::_wfopen(wide_path(path).c_str(), L"rbN"));
    if (!file) {
        error = errno;
        return false;
    }
    content.clear();
    char buffer[65536];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get())) content.append(buffer, count);
    // fread gives 0 both at the end and on a failure, and only ferror tells them apart. On failure
    // `content` keeps what was read before it.
    if (std::ferror(file.get())) {
        error = EIO;
        return false;
    }
    return true;
}

std::FILE* open_for_appending(const std::string& path) { return ::_wfopen(wide_path(path).c_str(), L"abN"); }

}  // namespace foveal::sim
