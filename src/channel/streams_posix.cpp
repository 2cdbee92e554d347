#include "channel/streams.h"

namespace foveal::channel {

void use_binary_mode(int) {}

void use_binary_mode(std::FILE*) {}

// A parent that ignores SIGPIPE for its children gets the replies it no
// longer reads written into nothing until the input ends, as before.
bool output_lost(std::FILE*) { return false; }

}  // namespace foveal::channel
