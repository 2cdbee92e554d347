#!/usr/bin/env bash
# Runs a Windows program under Wine as foveal's tests need it: in the Wine
# prefix WINEPREFIX names (made and prepared here on first use), with Wine's
# own messages off (a test reads the program's standard error), and never
# a debugger: a call into a function Wine lacks ends the program instead.
#
#   wine-run.sh PROGRAM.exe [ARGUMENT...]
#   wine-run.sh --prepare            only make the prefix
#
# Without WINEPREFIX the prefix is wine-prefix in the current folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine-prefix.sh
source "$here/wine-prefix.sh"
export WINEPREFIX=${WINEPREFIX:-$PWD/wine-prefix}
wine_prefix_ready "$WINEPREFIX"
[ "${1:-}" = --prepare ] && exit 0
exec wine "$@"
