"""What the hostile-client check (hostile_check.py) and its benchmark
(bench/linux/hostile_cases.py) both drive:

  GuardedChild     a Child whose every answer must come within a bound
  start_hostile    the hostile application (fixtures/hostile_app.py), up
  churn_names      a process claiming and releasing one session-bus name

The check counts what foveal does and the benchmark times it; both start the
same application and the same churn, so a change to either shows in both.
"""

import select

from foveal_checks import Child, await_ready


class GuardedChild(Child):
    """A Child that ends the run when an answer has not come within
    `guard_seconds`: a hang guard, not a speed check."""

    def __init__(self, argv, guard_seconds, stderr=None):
        super().__init__(argv, stderr=stderr)
        self.guard_seconds = guard_seconds

    def read(self):
        ready, _, _ = select.select([self.process.stdout], [], [], self.guard_seconds)
        if not ready:
            raise SystemExit("no answer from %s within %d s" % (self.process.args, self.guard_seconds))
        return self.process.stdout.readline().rstrip("\n")


def start_hostile(app_path, app_id, guard_seconds, *options, stderr=None):
    """The hostile application, started as `app_id` with its options, once
    it says it is up; the application and its pid."""
    app = GuardedChild(["/usr/bin/python3", app_path, "--app-id", app_id, *options], guard_seconds, stderr)
    return app, await_ready(app, "the hostile application")


def churn_names(index, stop):
    """Claims and releases a name of its own on the session bus as fast as
    the bus lets it, until `stop` is set (run in a process of its own)."""
    import dbus
    bus = dbus.SessionBus()
    name = "org.example.Churn%d" % index
    while not stop.is_set():
        bus.request_name(name)
        bus.release_name(name)
