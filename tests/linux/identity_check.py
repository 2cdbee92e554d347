"""Checks how foveal names the frontmost application on a running (virtual)
desktop: which desktop entry speaks for a window, when it is a browser's, and
when the allowed editor's text may be read.

Run by tests/linux/identity_test.sh inside the desktop it starts (X server,
session bus, window manager, accessibility on), with the data folders in
FOVEAL_TEST_WORK. Each scenario writes the entries it needs, starts its own
foveal and the GTK fixture, and removes them again, so that one failure does
not carry over into the next.

usage: identity_check.py FOVEAL FIXTURE
"""

import os
import shutil
import sys

import foveal_checks
from foveal_checks import Child, await_ready, check, check_nothing_written, settle

FOVEAL, FIXTURE = sys.argv[1], sys.argv[2]
WORK = os.environ["FOVEAL_TEST_WORK"]
USER_APPLICATIONS = os.path.join(WORK, "data", "applications")
SYSTEM_DATA = os.path.join(WORK, "system-data")
SYSTEM_APPLICATIONS = os.path.join(SYSTEM_DATA, "applications")
EDITOR_ID = "org.gnome.TextEditor"
CONTENT = {"contentApps": [EDITOR_ID.lower()]}
# What the fixture's text view holds, with its caret at the start.
FIXTURE_TEXT = "Dear diary,\nwörld 👋 of foveal\n𠀀 third line"

class Process(Child):
    """A child whose standard error goes to a file of its own."""

    def __init__(self, command, stderr, env=None):
        self.stderr_path = stderr
        self.stderr = open(stderr, "w")
        super().__init__(command, self.stderr, env)

    def close(self):
        super().close()
        self.stderr.close()


class Foveal(Process):
    count = 0

    def __init__(self):
        Foveal.count += 1
        environment = dict(os.environ, XDG_DATA_DIRS=SYSTEM_DATA + ":/usr/local/share:/usr/share")
        super().__init__([FOVEAL], os.path.join(WORK, "foveal-identity-%d.stderr" % Foveal.count), environment)

    def settle(self, request, condition, attempts=100):
        """The reply once it meets the condition (the window manager makes a
        new window active a little after it maps); the last one otherwise."""
        return settle(self, request, condition, attempts)


class Fixture(Process):
    def __init__(self, *arguments, launched=None, launched_pid=None):
        command = ["/usr/bin/python3", FIXTURE, *arguments]
        environment = None
        if launched:
            # As GIO's launcher does: the desktop file, and the pid of the
            # process it started (the shell's own, which exec keeps).
            environment = dict(os.environ, GIO_LAUNCHED_DESKTOP_FILE=launched)
            command = ["/bin/sh", "-c", 'GIO_LAUNCHED_DESKTOP_FILE_PID=%s exec "$@"' % (launched_pid or "$$"),
                       "sh", *command]
        super().__init__(command, os.path.join(WORK, "fixture-identity.log"), environment)
        self.pid = await_ready(self)

    def close(self):
        if self.process.poll() is None:
            try:
                self.send("quit")
            except BrokenPipeError:
                pass
        super().close()


def entry(folder, name, **keys):
    os.makedirs(folder, exist_ok=True)
    lines = ["[Desktop Entry]", "Type=Application"] + ["%s=%s" % item for item in keys.items()]
    with open(os.path.join(folder, name + ".desktop"), "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")


def clear_entries():
    for folder in (USER_APPLICATIONS, SYSTEM_APPLICATIONS):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)


def identity(reply):
    return {k: reply.get(k) for k in ("appId", "appName", "pid", "browser")}


def scenario(function):
    """Runs one scenario on fresh applications folders; what it started is
    ended whatever happens."""
    def run():
        clear_entries()
        started = []
        try:
            function(started)
        finally:
            for process in reversed(started):
                process.close()
            for process in started:
                if isinstance(process, Foveal):
                    check_nothing_written(process.stderr_path)
    return run


def front(foveal, fixture, request):
    return foveal.settle(request, lambda r: r.get("pid") == fixture.pid and "windowId" in r or
                         r.get("pid") == fixture.pid and r.get("browser") is True)


@scenario
def impostor_by_application_id(started):
    """A program that sets GTK's application id to the editor's is named by
    the editor's entry, but it does not run the editor's program."""
    entry(SYSTEM_APPLICATIONS, EDITOR_ID, Name="Text Editor", Exec="gnome-text-editor %U")
    foveal = Foveal()
    started.append(foveal)
    fixture = Fixture("--app-id", EDITOR_ID, "--title", "Impostor")
    started.append(fixture)
    reply = front(foveal, fixture, CONTENT)
    check("an impostor of the editor's application id keeps the id",
          identity(reply) == {"appId": EDITOR_ID, "appName": "Text Editor", "pid": fixture.pid, "browser": False},
          str(reply))
    check("an impostor of the editor's application id has its title reported", reply.get("title") == "Impostor",
          str(reply))
    check("an impostor of the editor's application id has no text read", "content" not in reply, str(reply))


@scenario
def impostor_by_window_class(started):
    """An entry named for the editor that claims another program's window
    class names that program's windows; their text stays unread."""
    entry(USER_APPLICATIONS, EDITOR_ID, Name="Text Editor", Exec="gnome-text-editor %U", StartupWMClass="Sketchpad")
    foveal = Foveal()
    started.append(foveal)
    fixture = Fixture("--wm-class", "Sketchpad", "--title", "Sketch")
    started.append(fixture)
    reply = front(foveal, fixture, CONTENT)
    check("an entry named for the editor claiming another class gives the editor's id",
          identity(reply) == {"appId": EDITOR_ID, "appName": "Text Editor", "pid": fixture.pid, "browser": False},
          str(reply))
    check("an entry named for the editor claiming another class has no text read", "content" not in reply,
          str(reply))


@scenario
def the_entrys_own_program(started):
    """The check is no refusal of everything: an entry whose program is the
    one the process runs opens the content gate."""
    entry(USER_APPLICATIONS, EDITOR_ID, Name="Notes", TryExec="/usr/bin/python3", Exec="true")
    foveal = Foveal()
    started.append(foveal)
    fixture = Fixture("--app-id", EDITOR_ID, "--title", "Own program")
    started.append(fixture)
    # The text view takes the focus a little after the window is in front.
    reply = foveal.settle(CONTENT, lambda r: r.get("pid") == fixture.pid
                          and r.get("content", {}).get("status") == "captured")
    check("a process that runs its entry's program has its text read",
          reply.get("content", {}).get("status") == "captured" and reply["content"].get("body") == FIXTURE_TEXT,
          str(reply))


@scenario
def browser_behind_a_launcher(started):
    """A web application's launcher claims the browser's window class and
    sorts first: the window is still a browser's."""
    entry(SYSTEM_APPLICATIONS, "aaa-mail", Name="Mail", StartupWMClass="Surfer", Exec="surfer --app=mail")
    entry(SYSTEM_APPLICATIONS, "org.example.Surfer", Name="Surfer", StartupWMClass="Surfer", Exec="surfer",
          MimeType="text/html;x-scheme-handler/http;x-scheme-handler/https;")
    foveal = Foveal()
    started.append(foveal)
    fixture = Fixture("--wm-class", "Surfer", "--title", "Bank statement")
    started.append(fixture)
    reply = front(foveal, fixture, {})
    check("a browser behind a launcher that sorts first is a browser, identity only",
          reply == {"appId": "aaa-mail", "appName": "Mail", "pid": fixture.pid, "browser": True}, str(reply))


def crowd(count, start=0):
    text = "[Desktop Entry]\nType=Application\nName=Filler\nExec=true\n"
    for i in range(start, start + count):
        with open(os.path.join(USER_APPLICATIONS, "filler-%05d.desktop" % i), "w") as file:
            file.write(text)


@scenario
def crowded_user_folder(started):
    """20,000 entries in the user's folder hide no system entry; one more
    leaves the index incomplete, and then every window is treated as a
    browser's."""
    crowd(20000)
    entry(SYSTEM_APPLICATIONS, "org.example.Surfer", Name="Surfer", StartupWMClass="Surfer", Exec="surfer",
          MimeType="x-scheme-handler/https;")
    entry(SYSTEM_APPLICATIONS, "org.example.Plain", Name="Plain", StartupWMClass="Plain", Exec="plain")
    foveal = Foveal()
    started.append(foveal)
    surfer = Fixture("--wm-class", "Surfer", "--title", "Bank statement")
    started.append(surfer)
    reply = front(foveal, surfer, {})
    check("a browser known by a system entry, 20,000 user entries before it",
          reply == {"appId": "org.example.Surfer", "appName": "Surfer", "pid": surfer.pid, "browser": True},
          str(reply))
    surfer.close()
    plain = Fixture("--wm-class", "Plain", "--title", "Plain window")
    started.append(plain)
    reply = front(foveal, plain, {})
    check("a non-browser with the folder full but complete has its window reported",
          reply.get("appId") == "org.example.Plain" and reply.get("browser") is False
          and reply.get("title") == "Plain window", str(reply))
    crowd(1, 20000)
    reply = foveal.ask({})
    check("with one entry past the limit, the next request treats the window as a browser's",
          reply == {"appId": "org.example.Plain", "appName": "Plain", "pid": plain.pid, "browser": True}, str(reply))
    os.remove(os.path.join(USER_APPLICATIONS, "filler-20000.desktop"))
    reply = foveal.ask({})
    check("with it gone again, the window is reported again",
          reply.get("browser") is False and reply.get("title") == "Plain window", str(reply))


@scenario
def entries_that_change(started):
    """Entries added, edited in place and removed while foveal runs are seen
    at the very next request."""
    foveal = Foveal()
    started.append(foveal)
    fixture = Fixture("--wm-class", "Latecomer", "--title", "Late")
    started.append(fixture)
    reply = front(foveal, fixture, {})
    executable = os.path.basename(os.path.realpath("/proc/%d/exe" % fixture.pid))
    check("a window no entry describes is named by its executable", reply.get("appId") == executable, str(reply))
    entry(USER_APPLICATIONS, "org.example.Latecomer", Name="Latecomer", StartupWMClass="Latecomer", Exec="late")
    reply = foveal.ask({})
    check("an entry added is seen at the next request", reply.get("appId") == "org.example.Latecomer"
          and reply.get("browser") is False, str(reply))
    path = os.path.join(USER_APPLICATIONS, "org.example.Latecomer.desktop")
    folder_times = os.stat(USER_APPLICATIONS)
    with open(path, "a") as file:
        file.write("MimeType=x-scheme-handler/https;\n")
    os.utime(USER_APPLICATIONS, ns=(folder_times.st_atime_ns, folder_times.st_mtime_ns))
    reply = foveal.ask({})
    check("an entry edited in place is seen at the next request",
          reply == {"appId": "org.example.Latecomer", "appName": "Latecomer", "pid": fixture.pid, "browser": True},
          str(reply))
    os.remove(path)
    reply = foveal.ask({})
    check("an entry removed is seen at the next request", reply.get("appId") == executable, str(reply))


@scenario
def long_names(started):
    """A Name of a million characters is reported cut to 4096, like a title."""
    entry(USER_APPLICATIONS, "org.example.Long", Name="N" * 1000000, StartupWMClass="Long", Exec="long")
    foveal = Foveal()
    started.append(foveal)
    fixture = Fixture("--wm-class", "Long", "--title", "Long")
    started.append(fixture)
    reply = front(foveal, fixture, {})
    check("a name of a million characters is cut to 4096",
          reply.get("appId") == "org.example.Long" and reply.get("appName") == "N" * 4096, str(reply)[:200])


@scenario
def launched_by_the_desktop(started):
    """A window whose claims match no entry is named by the desktop file its
    launcher set for that very process, and not by one set for a parent."""
    entry(USER_APPLICATIONS, "org.example.Launched", Name="Launched", Exec="launched")
    path = os.path.join(USER_APPLICATIONS, "org.example.Launched.desktop")
    foveal = Foveal()
    started.append(foveal)
    fixture = Fixture("--wm-class", "Unclaimed", "--title", "Launched", launched=path)
    started.append(fixture)
    reply = front(foveal, fixture, {})
    check("the launcher's desktop file names a window that claims nothing",
          reply.get("appId") == "org.example.Launched" and reply.get("appName") == "Launched", str(reply))
    fixture.close()
    inherited = Fixture("--wm-class", "Unclaimed", "--title", "Inherited", launched=path, launched_pid="1")
    started.append(inherited)
    reply = front(foveal, inherited, {})
    executable = os.path.basename(os.path.realpath("/proc/%d/exe" % inherited.pid))
    check("a launcher's desktop file set for another process names nothing",
          reply.get("appId") == executable, str(reply))


def main():
    for run in (impostor_by_application_id, impostor_by_window_class, the_entrys_own_program,
                browser_behind_a_launcher, crowded_user_folder, entries_that_change, long_names,
                launched_by_the_desktop):
        run()
    return foveal_checks.summary()


if __name__ == "__main__":
    sys.exit(main())
