#!/usr/bin/python3
"""Checks foveal's lock gate against lock services that stop answering, on a
running (virtual) desktop.

Run by tests/linux/lock_test.sh inside the desktop it starts (an X server with
a window manager, a session bus with accessibility on). It starts a system bus
of its own. Arguments: the foveal executable, the fixture editor and the lock
service stand-in. Prints one line per check and a closing "N passed, N failed"
line; exits non-zero when any check failed.
"""

import contextlib
import os
import select
import signal
import subprocess
import sys

import foveal_checks
from foveal_checks import Child, await_ready, check, check_nothing_written, settle, start_private_bus

FOVEAL, EDITOR, LOCK_SERVICE = sys.argv[1:4]
WORK = os.environ["FOVEAL_TEST_WORK"]
NOTES_ID = "org.gnome.TextEditor"
TEXT = "Dear diary,\nwörld 👋 of foveal\n𠀀 third line"
CONTENT = {"contentApps": [NOTES_ID.lower()]}
LOCKED = {"reason": "locked"}
# A hang guard only: foveal answers within a quarter of a second.
REPLY_GUARD_SECONDS = 20

# Each lock service foveal asks, as its stand-in's arguments.
STAND_INS = (
    ("the login manager", ["logind"]),
    ("freedesktop's screen saver", ["saver", "org.freedesktop.ScreenSaver"]),
    ("GNOME's screen saver", ["saver", "org.gnome.ScreenSaver"]),
    ("GNOME Shell's lock screen",
     ["saver", "org.gnome.Shell.ScreenShield", "/org/gnome/ScreenSaver", "--interface", "org.gnome.ScreenSaver"]),
)

class Process(Child):
    """A child answering one line per line it is sent, within the hang
    guard; it may be stopped, and is let go on again before it is ended."""

    def __init__(self, argv, stderr=None, env=None):
        super().__init__(argv, stderr=stderr, env=env)
        self.pid = self.process.pid

    def read(self):
        ready, _, _ = select.select([self.process.stdout], [], [], REPLY_GUARD_SECONDS)
        if not ready:
            raise SystemExit("no answer from %s within %d s" % (self.process.args, REPLY_GUARD_SECONDS))
        return self.process.stdout.readline().rstrip("\n")

    def signal(self, number):
        os.kill(self.pid, number)

    def close(self):
        if self.process.poll() is None:
            try:
                os.kill(self.pid, signal.SIGCONT)
                self.process.stdin.close()
                self.process.wait(timeout=10)
            except (subprocess.TimeoutExpired, BrokenPipeError):
                self.process.kill()
                self.process.wait()
        return self.process.returncode


class Foveal(Process):
    stderr_paths = []

    def __init__(self, name, env=None):
        path = os.path.join(WORK, "foveal-%s.stderr" % name)
        Foveal.stderr_paths.append(path)
        with open(path, "w") as errors:
            super().__init__([FOVEAL], stderr=errors, env=env)

    def settle(self, request, condition, attempts=100):
        """The reply once it meets the condition, within a bounded number of
        tries: the desktop reports changes a little after they happen."""
        return settle(self, request, condition, attempts)


def captured(reply):
    return reply.get("appId") == NOTES_ID and reply.get("content", {}).get("body") == TEXT


def start_lock_service(arguments, *options, env=None):
    service = Process(["/usr/bin/python3", LOCK_SERVICE, *arguments, *options], env=env)
    await_ready(service, "the lock service")
    return service


SAVER_NAMES = ("org.gnome.Shell.ScreenShield", "org.gnome.ScreenSaver", "org.freedesktop.ScreenSaver",
               "org.mate.ScreenSaver", "org.cinnamon.ScreenSaver")


def make_savers_activatable():
    """Makes every screen saver's name startable on the session bus by a
    program that only leaves a mark, so that a lock check that started one
    would show. Returns the mark's path."""
    mark = os.path.join(WORK, "a-screen-saver-was-started")
    services = os.path.join(os.environ["XDG_DATA_HOME"], "dbus-1", "services")
    os.makedirs(services, exist_ok=True)
    for name in SAVER_NAMES:
        with open(os.path.join(services, name + ".service"), "w") as entry:
            entry.write("[D-BUS Service]\nName=%s\nExec=/bin/sh -c 'echo %s >> %s'\n" % (name, name, mark))
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.ReloadConfig"], check=True, stdout=subprocess.DEVNULL)
    listed = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.ListActivatableNames"],
                            check=True, stdout=subprocess.PIPE, text=True).stdout
    check("every screen saver's name can be started on this bus", all('"%s"' % n in listed for n in SAVER_NAMES),
          listed)
    return mark


def start_bus(name):
    """A private bus daemon in the session folder; the daemon and its
    address."""
    return start_private_bus(WORK, name)


def start_system_bus():
    """A private system bus, where the test plays the login manager; its
    daemon's process is the test's to stop."""
    daemon, address = start_bus("lock-system-bus")
    os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = address
    return daemon


@contextlib.contextmanager
def stopped(pid):
    """The process stopped (SIGSTOP), as a service that hangs, for the
    length of the block; it goes on again afterwards."""
    os.kill(pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(pid, signal.SIGCONT)


def check_hung_while_locked(foveal, name, arguments):
    """A service that locked the screen and then stops answering keeps it
    locked, for a foveal that has asked it before."""
    service = start_lock_service(arguments)
    try:
        reply = foveal.settle(CONTENT, lambda r: r == LOCKED)
        check("%s locks" % name, reply == LOCKED, str(reply))
        with stopped(service.pid):
            replies = [foveal.ask(CONTENT) for _ in range(5)]
        check("%s locked and then not answering still locks" % name, all(r == LOCKED for r in replies), str(replies))
        check("%s unlocks once it answers again" % name, service.send("unlock") == "ok")
        reply = foveal.settle(CONTENT, captured)
        check("%s unlocked reads everything again" % name, captured(reply), str(reply))
    finally:
        service.close()


def check_hung_before_asked(name, arguments):
    """A foveal that starts while a running service does not answer counts
    the screen as locked, though the service last said unlocked; once it
    answers again, its word holds."""
    service = start_lock_service(arguments, "--unlocked")
    foveal = Foveal("fresh-" + arguments[0] + "-" + str(len(Foveal.stderr_paths)))
    try:
        with stopped(service.pid):
            replies = [foveal.ask(CONTENT) for _ in range(3)]
        check("%s running but not answering locks from the first request" % name, all(r == LOCKED for r in replies),
              str(replies))
        reply = foveal.settle(CONTENT, captured)
        check("%s answering again unlocks" % name, captured(reply), str(reply))
        # Stopped, then gone: a service that no longer runs is no lock.
        service.signal(signal.SIGSTOP)
        service.process.kill()
        service.process.wait()
        reply = foveal.settle(CONTENT, captured)
        check("%s gone for good counts as unlocked" % name, captured(reply), str(reply))
    finally:
        service.close()
        foveal.close()


def check_announced_lock_is_fresh(foveal, name, arguments):
    """A lock the service announced before the request was written is never
    answered as unlocked, nor an unlock as locked: the stand-in answers each
    command only once its announcement has left, and the request follows at
    once. The service is asked for its state once, not per request."""
    service = start_lock_service(arguments, "--unlocked")
    try:
        reply = foveal.settle(CONTENT, captured)
        check("%s unlocked at first" % name, captured(reply), str(reply))
        asked_before = service.send("asked")
        wrong = []
        for i in range(20):
            state = "lock" if i % 2 == 0 else "unlock"
            if service.send(state) != "ok":
                raise SystemExit("the lock service did not take %r" % state)
            reply = foveal.ask(CONTENT)
            if (reply == LOCKED) != (state == "lock") or (state == "unlock" and not captured(reply)):
                wrong.append((state, reply))
        check("%s: every request right after a lock or unlock follows it" % name, not wrong, str(wrong[:2]))
        check("%s is not asked again while it announces its changes" % name, service.send("asked") == asked_before,
              "%s, then %s" % (asked_before, service.send("asked")))
    finally:
        service.close()


def check_service_arriving_locked(foveal, name, arguments):
    """A service that takes its name, already locked, just before a request
    is seen by that request."""
    wrong = []
    for _ in range(5):
        service = start_lock_service(arguments)
        reply = foveal.ask(CONTENT)
        if reply != LOCKED:
            wrong.append(reply)
        service.close()
        reply = foveal.settle(CONTENT, captured)
        if not captured(reply):
            wrong.append(reply)
    check("%s arriving locked is seen by the very next request" % name, not wrong, str(wrong[:2]))


def set_accessibility(enabled):
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                    "variant:boolean:" + ("true" if enabled else "false")], check=True, stdout=subprocess.DEVNULL)


def check_accessibility_switch_is_fresh(foveal):
    """A switch of the accessibility setting is seen by the next request."""
    wrong = []
    for i in range(10):
        enabled = i % 2 == 1
        set_accessibility(enabled)
        reply = foveal.ask(CONTENT)
        if (reply.get("reason") == "permission") == enabled or (enabled and not captured(reply)):
            wrong.append((enabled, reply))
    set_accessibility(True)
    check("every request right after the accessibility switch moved follows it", not wrong, str(wrong[:2]))


def check_hung_system_bus(foveal, system_bus):
    """A system bus that stops answering may hold a locked session: locked,
    for a foveal connected to it and for one that connects now."""
    reply = foveal.settle(CONTENT, captured)
    check("unlocked before the system bus stops", captured(reply), str(reply))
    fresh = Foveal("fresh-system-bus")
    try:
        with stopped(system_bus.pid):
            connected = [foveal.ask(CONTENT) for _ in range(3)]
            connecting = [fresh.ask(CONTENT) for _ in range(3)]
        check("a stopped system bus locks for a connected foveal", all(r == LOCKED for r in connected), str(connected))
        check("a stopped system bus locks for a foveal connecting to it", all(r == LOCKED for r in connecting),
              str(connecting))
        reply = fresh.settle(CONTENT, captured)
        check("the system bus answering again unlocks", captured(reply), str(reply))
    finally:
        fresh.close()


def check_replaced_system_bus(foveal, system_bus):
    """A system bus whose daemon is killed and started again at the same
    address: the next requests start over against the new one, and its login
    manager's lock is followed. Returns the new bus."""
    reply = foveal.settle(CONTENT, captured)
    check("unlocked before the system bus is replaced", captured(reply), str(reply))
    system_bus.kill()
    system_bus.wait()
    system_bus = start_system_bus()
    service = start_lock_service(["logind"])
    try:
        reply = foveal.settle(CONTENT, lambda r: r == LOCKED)
        check("the login manager on a replaced system bus locks", reply == LOCKED, str(reply))
        check("unlock on the replaced system bus", service.send("unlock") == "ok")
        reply = foveal.ask(CONTENT)
        check("its unlock is followed at the next request", captured(reply), str(reply))
        check("lock again", service.send("lock") == "ok")
        reply = foveal.ask(CONTENT)
        check("its lock is followed at the next request", reply == LOCKED, str(reply))
    finally:
        service.close()
    reply = foveal.settle(CONTENT, captured)
    check("no login manager on the new bus counts as unlocked", captured(reply), str(reply))
    return system_bus


def check_replaced_session_bus():
    """A session bus whose daemon is killed and started again at the same
    address: a foveal on it follows the new bus's screen savers. This
    session bus has no accessibility bus, so unlocked replies ask for the
    permission."""
    bus, address = start_bus("lock-session-bus")
    environment = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
    foveal = Foveal("replaced-session-bus", env=environment)
    unlocked = lambda r: r.get("reason") == "permission" and r.get("appId") == NOTES_ID
    arguments = ["saver", "org.freedesktop.ScreenSaver"]
    try:
        service = start_lock_service(arguments, env=environment)
        reply = foveal.ask(CONTENT)
        check("a screen saver on a session bus of its own locks", reply == LOCKED, str(reply))
        bus.kill()
        bus.wait()
        service.close()
        bus, address = start_bus("lock-session-bus")
        reply = foveal.settle(CONTENT, unlocked)
        check("a replaced session bus without a screen saver counts as unlocked", unlocked(reply), str(reply))
        service = start_lock_service(arguments, env=environment)
        try:
            reply = foveal.ask(CONTENT)
            check("a screen saver on the replaced session bus locks at the next request", reply == LOCKED, str(reply))
            check("it unlocks", service.send("unlock") == "ok")
            reply = foveal.ask(CONTENT)
            check("its unlock is followed at the next request", unlocked(reply), str(reply))
        finally:
            service.close()
    finally:
        foveal.close()
        bus.terminate()
        bus.wait()


def main():
    system_bus = start_system_bus()
    editor = Process(["/usr/bin/python3", EDITOR, "--app-id", NOTES_ID, "--title", "Lock test"])
    try:
        await_ready(editor, "the editor")
        mark = make_savers_activatable()
        foveal = Foveal("main")
        reply = foveal.settle(CONTENT, captured)
        check("the editor's text is read while nothing locks", captured(reply), str(reply))

        for name, arguments in STAND_INS:
            check_hung_while_locked(foveal, name, arguments)
        for name, arguments in STAND_INS:
            check_hung_before_asked(name, arguments)
        for name, arguments in STAND_INS:
            check_announced_lock_is_fresh(foveal, name, arguments)
            check_service_arriving_locked(foveal, name, arguments)
        check_accessibility_switch_is_fresh(foveal)
        check_hung_system_bus(foveal, system_bus)
        system_bus = check_replaced_system_bus(foveal, system_bus)
        check_replaced_session_bus()

        check("no screen saver was started", not os.path.exists(mark),
              open(mark).read() if os.path.exists(mark) else "")
        status = foveal.close()
        check("foveal exits 0 at end of input", status == 0, str(status))
    finally:
        editor.close()
        system_bus.terminate()
        system_bus.wait()
    for path in Foveal.stderr_paths:
        check_nothing_written(path)
    return foveal_checks.summary()


if __name__ == "__main__":
    sys.exit(main())
