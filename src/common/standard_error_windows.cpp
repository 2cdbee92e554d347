#include "common/standard_error.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace foveal::common {

void silence_standard_error() {
    // Both the C runtime's descriptor 2 and the process's standard error
    // handle, which Windows' own libraries write to, point at NUL.
    const int null_device = _open("NUL", _O_WRONLY | _O_NOINHERIT);
    if (null_device < 0) {
        _close(2);
        SetStdHandle(STD_ERROR_HANDLE, nullptr);
        return;
    }
    _dup2(null_device, 2);
    if (null_device != 2) _close(null_device);
    // The C runtime gives a descriptor's handle as an integer.
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace foveal::common
