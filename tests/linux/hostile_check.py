#!/usr/bin/python3
"""Checks of what hostile clients of the accessibility and session buses can
do to foveal, on a running (virtual) desktop.

Run by tests/linux/hostile_test.sh inside the desktop it starts. Arguments:
the foveal executable, the hostile application (fixtures/hostile_app.py),
then the scenarios to run (all when none is named). Prints one line per check
and a closing "N passed, N failed" line; exits non-zero when any check failed.

The checks count what foveal does (rounds of calls an application was asked,
replies that say "locked"), not how long it took: the machine may be loaded.
"""

import multiprocessing
import sys
import time

import foveal_checks
import hostile_clients
from foveal_checks import check
from hostile_clients import GuardedChild, churn_names

FOVEAL, HOSTILE_APP = sys.argv[1], sys.argv[2]
NOTES_ID = "org.gnome.TextEditor"
CONTENT = {"contentApps": [NOTES_ID.lower()]}
# A hang guard only.
REPLY_GUARD_SECONDS = 60
# What the application waits before each answer: just under each call's own
# bound (250 ms), so that every call foveal makes is answered, late.
DELAY_MS = 240
# foveal's bound on one request, in which rounds of calls of DELAY_MS each
# fit one after the other.
REQUEST_LIMIT_MS = 1000
ROUNDS_IN_A_REQUEST = REQUEST_LIMIT_MS // DELAY_MS + 1


def start_hostile(*options):
    return hostile_clients.start_hostile(HOSTILE_APP, NOTES_ID, REPLY_GUARD_SECONDS, *options)


def rounds_of(app):
    _, calls, rounds = app.send("calls").split()
    return int(calls), int(rounds)


def slow_application():
    """An application that answers every call after 240 ms, its focused text
    60 levels below its window: each request asks it at most the rounds that
    fit in the request's bound, and answers with what it read by then."""
    app, pid = start_hostile("--delay-ms", str(DELAY_MS), "--depth", "60")
    foveal = GuardedChild([FOVEAL], REPLY_GUARD_SECONDS)
    try:
        # The first request finds the application; the focus event is sent
        # once foveal listens.
        first = foveal.ask({})
        check("the slow application is the one in front", first.get("pid") == pid, str(first))
        app.send("focus")
        time.sleep(0.5)
        for name, request in (("{}", {}), ("a content request", CONTENT), ("a content request again", CONTENT)):
            before = rounds_of(app)
            reply = foveal.ask(request)
            after = rounds_of(app)
            rounds = after[1] - before[1]
            check("%s asks the slow application at most %d rounds of calls (asked %d calls in %d)"
                  % (name, ROUNDS_IN_A_REQUEST, after[0] - before[0], rounds),
                  rounds <= ROUNDS_IN_A_REQUEST, str(reply))
            check("%s still names the application" % name, reply.get("pid") == pid and "appId" in reply, str(reply))
        # Each request goes on with the climb to the window where the last
        # one's deadline stopped it: the text is read in the end.
        reply = {}
        for _ in range(100):
            reply = foveal.ask(CONTENT)
            if reply.get("content", {}).get("status") == "captured":
                break
        check("a content request captures the text once the window is found, request by request",
              reply.get("content", {}).get("body") == "Dear diary,\nwörld 👋 of foveal", str(reply))
        check("foveal still runs", foveal.process.poll() is None)
    finally:
        foveal.close()
        app.send("quit")
        app.close()


def name_churn():
    """Four processes claim and release names on the session bus as fast as
    it lets them: on this unlocked desktop no request says "locked"."""
    app, pid = start_hostile()
    foveal = GuardedChild([FOVEAL], REPLY_GUARD_SECONDS)
    stop = multiprocessing.Event()
    churners = [multiprocessing.Process(target=churn_names, args=(i, stop)) for i in range(4)]
    try:
        check("the application is the one in front", foveal.ask({}).get("pid") == pid)
        for churner in churners:
            churner.start()
        time.sleep(1)
        replies = []
        for _ in range(10):
            replies.append(foveal.ask({}))
            time.sleep(0.5)
        locked = [reply for reply in replies if reply.get("reason") == "locked"]
        check("no request during the churn says locked (%d of %d did)" % (len(locked), len(replies)), not locked,
              str(locked[:1]))
    finally:
        stop.set()
        for churner in churners:
            churner.join()
        foveal.close()
        app.send("quit")
        app.close()


SCENARIOS = {
    "slow-application": slow_application,
    "name-churn": name_churn,
}


def main():
    for name, scenario in foveal_checks.scenarios_named(SCENARIOS, sys.argv[3:]):
        foveal_checks.run_scenario(name, scenario)
    return foveal_checks.summary()


if __name__ == "__main__":
    sys.exit(main())
