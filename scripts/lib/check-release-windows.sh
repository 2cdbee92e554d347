# shellcheck shell=bash
# The Windows part of scripts/check-release (sourced): the three Windows
# artefacts hold the same two programs, the Node client names their package
# among its optional dependencies (picked on win32 x64 only), and under Wine,
# in a prefix of its own, the packaged foveal-sim.exe answers every example
# desktop byte for byte as the Linux release's foveal-sim does, and
# foveal.exe answers (locked: Wine has no WTSSessionInfoEx, and the lock
# gate fails closed). Uses check-release's fail.
#
#   check_windows_packages DIST WORK

check_windows_packages() {
  local dist=$1 work=$2 version
  version=$(sed -n 's/^project(foveal VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
  local npm="$dist/foveal-win32-x64-$version.tgz" zip="$dist/foveal-$version-windows-x64.zip"
  local wheel="$dist/foveal-$version-py3-none-win_amd64.whl"
  local file
  for file in "$npm" "$zip" "$wheel"; do [ -f "$file" ] || fail "$file was not made"; done
  local here="$work/windows"
  mkdir -p "$here/npm" "$here/zip" "$here/wheel"
  tar xzf "$npm" -C "$here/npm"
  unzip -q "$zip" -d "$here/zip"
  unzip -q "$wheel" -d "$here/wheel"
  local program
  for program in foveal.exe foveal-sim.exe; do
    if ! cmp -s "$here/npm/package/bin/$program" "$here/zip/foveal-$version-windows-x64/$program" ||
      ! cmp -s "$here/npm/package/bin/$program" "$here/wheel/foveal/bin/$program"; then
      fail "the Windows packages hold different builds of $program"
    fi
  done
  node -e '
    const [client, binaries] = process.argv.slice(1).map((f) => JSON.parse(require("fs").readFileSync(f, "utf8")));
    const fits = binaries.os?.join() === "win32" && binaries.cpu?.join() === "x64";
    if (!fits || client.optionalDependencies?.["foveal-win32-x64"] !== client.version) process.exit(1);
  ' <(tar xzOf "$dist/foveal-$version.tgz" package/package.json) "$here/npm/package/package.json" ||
    fail "the Node client does not depend on foveal-win32-x64 for win32 x64 alone"

  export WINEPREFIX="$here/prefix"
  tests/windows/wine-run.sh --prepare
  local desktop linux windows
  for desktop in examples/*.json; do
    linux=$(build-release/foveal-sim "$desktop" <examples/requests.jsonl)
    windows=$(tests/windows/wine-run.sh "$here/npm/package/bin/foveal-sim.exe" "$desktop" <examples/requests.jsonl)
    [ "$linux" = "$windows" ] || fail "the packaged foveal-sim.exe answers $desktop otherwise than Linux's foveal-sim"
  done
  windows=$(echo '{}' | tests/windows/wine-run.sh "$here/npm/package/bin/foveal.exe")
  [ "$windows" = '{"reason":"locked"}' ] || fail "the packaged foveal.exe under Wine said $windows"
  wineserver -k 2>/dev/null || true
  unset WINEPREFIX
  echo "check-release: the Windows packages hold one build; under Wine its foveal-sim.exe answers every example as Linux's does"
}
