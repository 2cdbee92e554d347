"""What glance's checks on a running (virtual) desktop share: the tally of
checks and its closing line, a child that answers one line per line it is
sent, and the wait for the desktop to catch up with a change.

Each check script imports it from beside itself; every scenario still sets
up and ends what it needs on its own.
"""

import json
import subprocess
import time
import traceback

passed = 0
failed = 0


def check(name, condition, detail=""):
    """Prints one "ok" or "FAIL" line and counts it."""
    global passed, failed
    if condition:
        passed += 1
        print("ok   " + name)
    else:
        failed += 1
        print("FAIL " + name + (": " + detail if detail else ""))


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
        """glance's reply to one request."""
        return reply_of(self.send(json.dumps(request)))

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


def settle(glance, request, condition, attempts=100):
    """The reply once it meets the condition: the desktop reports changes
    (focus moving, a window mapping or closing) a little after they happen.
    Gives up after a bounded number of tries and returns the last reply."""
    reply = glance.ask(request)
    for _ in range(attempts):
        if condition(reply):
            break
        time.sleep(0.05)
        reply = glance.ask(request)
    return reply
