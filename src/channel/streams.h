// The request channel's byte streams as the system hands them over.
#pragma once

#include <cstdio>

namespace foveal::channel {

// Makes a descriptor or a stream carry bytes unchanged. A POSIX one already
// does; Windows' C runtime opens the standard ones in text mode, which would
// turn every line feed written into CR LF and end the input at the first
// Ctrl-Z byte.
void use_binary_mode(int fd);
void use_binary_mode(std::FILE* stream);

// Whether a reply could not be written because nobody reads the output any
// more. On POSIX systems the default action of SIGPIPE ends the process at
// that write already; Windows has no such signal, and the loop ends instead
// of answering into nothing.
bool output_lost(std::FILE* output);

}  // namespace foveal::channel
