// On Windows the desktop file's stamp alone tells a change: a change
// notification there arrives when the system gets to it, not within the
// writer's own call, so it could not promise what maybe_changed() does.
#include "platform/sim/file_watch.h"

namespace foveal::sim {

FileWatch::FileWatch(const std::string& path) : path_(path) {}

FileWatch::~FileWatch() = default;

void FileWatch::stop() {}

bool FileWatch::maybe_changed() { return true; }

bool FileWatch::change_completed() { return true; }

}  // namespace foveal::sim
