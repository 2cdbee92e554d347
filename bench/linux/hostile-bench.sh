#!/usr/bin/env bash
# What hostile clients of the accessibility and session buses cost a request
# (bench/linux/hostile_cases.py), foveal beside an earlier build in the same
# run, on the virtual X11 desktop the desktop tests use.
#
# usage: bench/linux/hostile-bench.sh FOVEAL [FOVEAL_BEFORE] [--cases NAME...]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tests=$here/../../tests/linux
foveal=$(realpath "${1:?usage: hostile-bench.sh FOVEAL [FOVEAL_BEFORE] [--cases NAME...]}")
shift
before=()
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  before=("$(realpath "$1")")
  shift
fi

# shellcheck source=tests/linux/check_desktop.sh
. "$tests/check_desktop.sh"
check_desktop_start_with_fixture_editor

echo "machine: $(getconf _NPROCESSORS_ONLN) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 "$here/hostile_cases.py" "$tests/fixtures/hostile_app.py" "$foveal" "${before[@]}" "$@"
