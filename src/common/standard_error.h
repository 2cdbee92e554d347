#pragma once

namespace foveal::common {

// Points standard error at /dev/null, NUL on Windows (closes it when that
// cannot be opened), so that no library's or framework's message ever reaches
// the parent, which reads only the replies.
void silence_standard_error();

}  // namespace foveal::common
