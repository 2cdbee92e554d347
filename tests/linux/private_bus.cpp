/*
 * Runs a dbus-daemon as a child process and opens private connections to it. The constructors pass
 * start() a configuration file or an empty string; start() spawns the daemon with its standard
 * output on a pipe and reads back the address it prints, which connect() then uses. A failure on
 * the way leaves the address empty, and connect() then returns null.
 */
#include "private_bus.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace foveal::linux_test {
namespace {

// Far beyond what a daemon takes to start on a busy machine.
constexpr auto start_limit = std::chrono::seconds(10);

// The first line `fd` gives, without its line feed; empty if none comes in time.
std::string first_line(int fd) {
    std::string line;
    // One deadline covers the whole loop, so an interrupted call or a partial line does not start
    // the wait anew.
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return {};
        char chunk[256];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        // The line may come in several pieces; whatever follows the line feed in the last one is
        // dropped.
        line.append(chunk, static_cast<std::size_t>(got));
        if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    }
}

}  // namespace

PrivateBus::PrivateBus() { start(""); }

PrivateBus::PrivateBus(long max_outgoing_bytes) {
    // mkstemps fills in the X's in place, so this must be a writable array; 5 is the length of
    // ".conf".
    char path[] = "/tmp/foveal-bus-XXXXXX.conf";
    const int fd = mkstemps(path, 5);
    if (fd < 0) return;
    // Set before the write, so the destructor removes the file even when the write fails.
    config_file_ = path;
    const std::string config = "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                               "<limit name=\"max_outgoing_bytes\">" +
                               std::to_string(max_outgoing_bytes) + "</limit></busconfig>\n";
    const bool written = write(fd, config.data(), config.size()) == static_cast<ssize_t>(config.size());
    close(fd);
    if (written) start(config_file_);
}

void PrivateBus::start(const std::string& config_file) {
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the daemon; the copy made on its
    // standard output lacks the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string config_option = "--config-file=" + config_file;
    char* argv[] = {const_cast<char*>("dbus-daemon"),
                    const_cast<char*>(config_file.empty() ? "--session" : config_option.c_str()),
                    const_cast<char*>("--nofork"),
                    const_cast<char*>("--nosyslog"),
                    const_cast<char*>("--print-address=1"),
                    const_cast<char*>("--address=unix:tmpdir=/tmp"),
                    nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv, environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // Without this, a daemon that exits early would cause no end of file, and first_line would
    // wait out its full limit.
    close(out[1]);
    if (pid_ > 0) address_ = first_line(out[0]);
    close(out[0]);
}

PrivateBus::~PrivateBus() {
    if (!config_file_.empty()) unlink(config_file_.c_str());
    // This also matters for kill: a pid of -1 would signal every process the test may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Connection PrivateBus::connect(const std::vector<std::string>& names) const {
    if (address_.empty()) return nullptr;
    Connection connection(dbus_connection_open_private(address_.c_str(), nullptr));
    if (!connection) return nullptr;
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    if (!dbus_bus_register(connection.get(), nullptr)) return nullptr;
    // With flags 0, a name another connection already holds typically puts this one in the queue
    // for it; that counts as failure too, and the early return closes the connection.
    for (const auto& name : names)
        if (dbus_bus_request_name(connection.get(), name.c_str(), 0, nullptr) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
            return nullptr;
    return connection;
}

}  // namespace foveal::linux_test
