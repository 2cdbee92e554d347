#include "channel/streams.h"

#include <fcntl.h>
#include <io.h>

namespace foveal::channel {

void use_binary_mode(int fd) { ::_setmode(fd, _O_BINARY); }

void use_binary_mode(std::FILE* stream) { ::_setmode(::_fileno(stream), _O_BINARY); }

bool output_lost(std::FILE* output) { return std::ferror(output) != 0; }

}  // namespace foveal::channel
