#include "common/standard_error.h"

#include <fcntl.h>
#include <unistd.h>

namespace foveal::common {

void silence_standard_error() {
    const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device < 0) {
        close(STDERR_FILENO);
        return;
    }
    if (null_device != STDERR_FILENO) {
        dup2(null_device, STDERR_FILENO);
        close(null_device);
    }
}

}  // namespace foveal::common
