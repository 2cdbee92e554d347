#!/usr/bin/env bash
# The Wayland desktop tests from a checkout the desktop's user cannot read,
# as root's clone in its own home folder (mode 700) is, and from inside it: a
# copy of this checkout's scripts and tests, with foveal beside them, in a
# folder only root may enter, runs the foveal checks on a headless
# compositor, and LibreOffice Writer there (its launcher fails in a folder
# its user cannot enter) when it is installed; and a desktop whose own
# folder is out of its user's reach says so, naming the folder in the way.
#
# usage: tests/linux/wayland_any_folder_test.sh gnome|sway|kwin FOVEAL
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)
kind=${1:?usage: wayland_any_folder_test.sh gnome|sway|kwin FOVEAL}
foveal=$(realpath "${2:?usage: wayland_any_folder_test.sh gnome|sway|kwin FOVEAL}")
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: run as root, the desktop's user is another; as $(id -nu) it is the caller, who reads the checkout"
  exit 77
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
chmod 700 "$home"
clone=$home/clone
mkdir -p "$clone/build" "$clone/src" "$clone/clients/python"
cp -R "$checkout/scripts" "$checkout/tests" "$checkout/bench" "$clone/"
cp -R "$checkout/src/watch" "$clone/src/"
cp -R "$checkout/clients/python/src" "$clone/clients/python/"
cp "$foveal" "$clone/build/foveal"

cd "$clone"
echo "== the foveal checks on $kind from $clone (mode 700 above it)"
status=0
tests/linux_wayland_test.sh "$kind" build/foveal || status=$?
[ "$status" -ne 77 ] || exit 77
[ "$status" -eq 0 ] || { echo "FAIL the checks from a folder the desktop's user cannot read exited $status"; exit 1; }

if command -v libreoffice >/dev/null; then
  echo "== LibreOffice Writer on $kind, started from $clone"
  status=0
  tests/linux/real_apps_test.sh "$kind" build/foveal writer || status=$?
  [ "$status" -eq 0 ] || { echo "FAIL Writer from a folder the desktop's user cannot enter exited $status"; exit 1; }
else
  echo "(LibreOffice is not installed: Writer is not started)"
fi

echo "== a desktop whose folder is out of its user's reach"
mkdir "$home/tmp"
status=0
said=$(TMPDIR=$home/tmp tests/linux_wayland_test.sh "$kind" --desktop 2>&1) || status=$?
if [ "$status" -eq 0 ] || [[ $said != *"cannot enter $home "* ]]; then
  echo "FAIL exit $status, and no word of $home in its way; it said:"
  printf '%s\n' "$said" | tail -n 20
  exit 1
fi
printf '%s\n' "$said" | grep "cannot enter"
echo "ok   the desktop says which folder its user cannot enter"
