#!/usr/bin/env bash
# The desktop library's clean-up as a test script ends: every child ends
# with the script, one that ignores SIGTERM too (killed once the grace
# period is over, so that a hung desktop cannot hold its test until the
# test's timeout), and the script keeps its own exit status.
#
# usage: tests/linux/desktop_cleanup_test.sh
set -euo pipefail

library=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)/desktop.sh
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

cat >"$folder/script.sh" <<SCRIPT
set -euo pipefail
. "$library"
desktop_begin desktop-cleanup-test
desktop_launch polite sleep 300
desktop_launch stubborn bash -c 'trap "" TERM; echo ignoring; while :; do sleep 1; done'
echo "\$polite_pid \$stubborn_pid" >"$folder/pids"
# The stubborn child ignores SIGTERM before the script ends.
desktop_await "the stubborn child's trap" 10 grep -q ignoring "\$DESKTOP_WORK/stubborn.log"
exit 3
SCRIPT

status=0
DESKTOP_END_GRACE=1 bash "$folder/script.sh" || status=$?
[ "$status" -eq 3 ] || { echo "the script's exit status was $status, not its own 3" >&2; exit 1; }
read -r polite stubborn <"$folder/pids"
for pid in "$polite" "$stubborn"; do
  if kill -0 "$pid" 2>/dev/null; then
    echo "child $pid outlived the script" >&2
    kill -KILL "$pid"
    exit 1
  fi
done
echo "both children ended with the script, its status kept"
