"""What foveal's checks on a running (virtual) desktop share:

  check, summary          the tally of checks and its closing line
  run_scenario, scenarios_named
                          scenarios that fail alone, picked by name
  Child                   a child answering one line per line it is sent
                          (foveal, a fixture), with a hang guard if wanted
  await_ready, ready_pid  the "ready PID" line a fixture starts with
  settle                  the wait for the desktop to catch up with a change
  check_nothing_written   a foveal's standard error, kept in a file, empty
  start_private_bus       a bus daemon of the check's own
  focused_accessible      what holds an application's focus, as AT-SPI
                          itself shows it
  wayland_control, wayland_frame_title
                          the Wayland test desktop's own driver
                          (scripts/lib/wayland_desktop.py), for the checks
                          that run inside it

Each check script imports it from beside itself; every scenario still sets
up and ends what it needs on its own.
"""

import json
import os
import select
import subprocess
import sys
import time
import traceback

# The Wayland test desktop's driver: focus, keys, lock, switcher, active...
WAYLAND_CONTROL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib",
                               "wayland_desktop.py")

passed = 0
failed = 0


def check(name, condition, detail=""):
    """Prints one "ok" or "FAIL" line and counts it; the condition."""
    global passed, failed
    if condition:
        passed += 1
        print("ok   " + name)
    else:
        failed += 1
        print("FAIL " + name + (": " + detail if detail else ""))
    sys.stdout.flush()
    return condition


def summary():
    """Prints the closing "N passed, N failed" line; the exit status to end
    with (non-zero when any check failed)."""
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def run_scenario(name, scenario, *arguments):
    """Runs one scenario; one that breaks counts as a failed check, so that
    it hides none of the scenarios after it."""
    try:
        scenario(*arguments)
    except Exception:  # the scenario fails; the next one sets itself up
        check(name + " ran to its end", False, traceback.format_exc())


def scenarios_named(scenarios, names):
    """The scenarios of a table by name, in the order named (every one when
    none is); a name the table does not have ends the run, before anything
    has started."""
    names = names or list(scenarios)
    for name in names:
        if name not in scenarios:
            raise SystemExit("no scenario %r (there are: %s)" % (name, ", ".join(scenarios)))
    return [(name, scenarios[name]) for name in names]


def reply_of(line):
    """A reply line as JSON, or what came instead when it is none."""
    try:
        return json.loads(line)
    except ValueError:
        return {"unparsable": line}


class Child:
    """A child answering one line per line it is sent."""

    def __init__(self, argv, stderr=None, env=None):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=stderr, text=True, encoding="utf-8", bufsize=1, env=env)

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.read()

    def read(self):
        return self.process.stdout.readline().rstrip("\n")

    def ask(self, request):
        """foveal's reply to one request."""
        return reply_of(self.send(json.dumps(request)))

    def ask_within(self, request, seconds):
        """The reply, or {"no-reply": True} when none has come after
        `seconds` (a hang guard, not a speed check: foveal is then stuck for
        good)."""
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        ready, _, _ = select.select([self.process.stdout], [], [], seconds)
        if not ready:
            return {"no-reply": True}
        return reply_of(self.read())

    def close(self):
        """Ends the child by ending its input; its exit status."""
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def settle(foveal, request, condition, attempts=100):
    """The reply once it meets the condition: the desktop reports changes
    (focus moving, a window mapping or closing) a little after they happen.
    Gives up after a bounded number of tries and returns the last reply."""
    reply = foveal.ask(request)
    for _ in range(attempts):
        if condition(reply):
            break
        time.sleep(0.05)
        reply = foveal.ask(request)
    return reply


def check_nothing_written(path):
    """A check that the file (a foveal's standard error) is empty; shows the
    start of what it holds otherwise."""
    with open(path) as written:
        text = written.read()
    return check("nothing on standard error (%s)" % os.path.basename(path), text == "", text[:300])


def ready_pid(line):
    """The pid in a fixture's first line, "ready PID"; None when the line
    is anything else."""
    words = line.split()
    if len(words) == 2 and words[0] == "ready" and words[1].isdigit():
        return int(words[1])
    return None


def await_ready(child, what="fixture"):
    """The pid a child's first line, "ready PID", names (a fixture writes it
    once its window is up); ends the run when it says anything else."""
    line = child.read()
    pid = ready_pid(line)
    if pid is None:
        raise SystemExit("%s did not start: %r" % (what, line))
    return pid


def start_private_bus(work, name):
    """A bus daemon of the check's own at WORK/runtime/NAME (one started
    again under the same name replaces the last one there), its log in
    WORK/NAME.log; the daemon's process and its address."""
    path = os.path.join(work, "runtime", name)
    if os.path.exists(path):
        os.remove(path)
    with open(os.path.join(work, name + ".log"), "a") as log:
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address",
                                   "--address=unix:path=" + path], stdout=subprocess.PIPE, stderr=log, text=True)
    address = daemon.stdout.readline().strip()
    if not address:
        raise SystemExit("the bus %s did not start" % name)
    return daemon, address


def focused_accessible(pid):
    """The object that holds the focus in the application with that pid, as
    AT-SPI shows it (None when none says it has it); walked with the
    accessibility library's own calls, never through foveal."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None or application.get_process_id() != pid:
            continue
        queue = [application]
        while queue:
            current = queue.pop(0)
            states = current.get_state_set()
            if current is not application and states.contains(Atspi.StateType.FOCUSED):
                return current
            if current is application or states.contains(Atspi.StateType.SHOWING) \
                    or states.contains(Atspi.StateType.VISIBLE):
                queue.extend(c for c in (current.get_child_at_index(k) for k in range(current.get_child_count())) if c)
    return None


def wayland_control(*arguments):
    """What the Wayland desktop's driver prints for one command; it returns
    once AT-SPI shows the change. Raises when the command fails."""
    result = subprocess.run(["/usr/bin/python3", WAYLAND_CONTROL, *arguments], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError("wayland_desktop.py %s: %s" % (" ".join(arguments), result.stderr.strip()))
    return result.stdout.strip()


def wayland_frame_title(pid):
    """The title the toolkit gives pid's active frame on AT-SPI, as the
    Wayland desktop's driver sees it, or None."""
    for line in wayland_control("active").splitlines():
        fields = line.split("\t")
        if fields[0] == str(pid):
            return fields[2]
    return None
