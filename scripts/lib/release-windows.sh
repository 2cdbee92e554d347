# shellcheck shell=bash
# shellcheck disable=SC2154  # $stage, $out, $version and $url are the release's
# The Windows x64 part of scripts/release (sourced): the programs cross-built
# with mingw-w64 (no root needed: they depend on no glibc), stripped, and
# linked against nothing but Windows' own DLLs; then the npm package of
# binaries, the wheel and the zip. Uses the release's $stage, $out, $version
# and $url, and its fail.

windows_build=build-release-windows
# Windows' own libraries, and the C runtime every Windows has (msvcrt); DLL
# names are compared without regard to case, as Windows does.
windows_system_dlls="advapi32.dll kernel32.dll ole32.dll oleaut32.dll oleacc.dll user32.dll version.dll wtsapi32.dll
  msvcrt.dll"

# Builds and stages foveal.exe and foveal-sim.exe in $stage/windows.
windows_programs() {
  FOVEAL_WERROR=${FOVEAL_WERROR:-OFF} scripts/build --windows --programs-only --dir "$windows_build" >/dev/null
  mkdir "$stage/windows"
  cp "$windows_build/third-party-notices" "$stage/windows/"
  local program dll
  for program in foveal.exe foveal-sim.exe; do
    x86_64-w64-mingw32-strip -o "$stage/windows/$program" "$windows_build/$program"
    for dll in $(x86_64-w64-mingw32-objdump -p "$stage/windows/$program" |
      awk '$1 == "DLL" && $2 == "Name:" {print tolower($3)}'); do
      case " $(echo "$windows_system_dlls" | tr '\n' ' ') " in
        *" $dll "*) ;;
        *) fail "$program links $dll, which Windows does not bring" ;;
      esac
    done
  done
}

# foveal-win32-x64: npm installs it, of the client's optional dependencies,
# on Windows on x64 only.
windows_node_package() {
  local binaries="$stage/node/foveal-win32-x64"
  mkdir -p "$binaries/bin"
  cp "$stage/windows/foveal.exe" "$stage/windows/foveal-sim.exe" "$binaries/bin/"
  cp LICENSE "$binaries/"
  cp "$stage/windows/third-party-notices" "$binaries/THIRD-PARTY-NOTICES"
  cat >"$binaries/package.json" <<JSON
{
  "name": "foveal-win32-x64",
  "version": "$version",
  "description": "foveal and foveal-sim for Windows on x64, for foveal",
  "os": ["win32"],
  "cpu": ["x64"],
  "files": ["bin/", "README.md", "LICENSE", "THIRD-PARTY-NOTICES"],
  "license": "MIT",
  "repository": {"type": "git", "url": "git+$url.git"},
  "homepage": "$url",
  "bugs": {"url": "$url/issues"}
}
JSON
  cat >"$binaries/README.md" <<TEXT
# foveal-win32-x64

foveal.exe and foveal-sim.exe built for Windows on x64 (Windows 10 and later; they need
nothing but Windows' own libraries). Installed by foveal, which runs them; not for use on
its own. MIT licence.
TEXT
  (cd "$out" && npm pack --silent "$binaries" >/dev/null)
}

# Adds foveal-win32-x64 to the Node client's optional dependencies.
windows_client_dependency() {
  node -e '
    const fs = require("fs");
    const [file, version] = process.argv.slice(1);
    const manifest = JSON.parse(fs.readFileSync(file, "utf8"));
    manifest.optionalDependencies = { ...manifest.optionalDependencies, "foveal-win32-x64": version };
    fs.writeFileSync(file, JSON.stringify(manifest, null, 2) + "\n");
  ' "$1" "$version"
}

# The wheel with the programs inside, for Windows on x64.
windows_wheel() {
  python3 - "$out" "$stage/windows" <<'PYTHON'
import sys
sys.path.insert(0, "clients/python/build_backend")
import foveal_build

out, binaries = sys.argv[1:]
print(foveal_build.build_wheel(out, {"binaries": binaries, "platform": "win_amd64"}))
PYTHON
}

# The two programs in a zip, for a parent that ships them itself.
windows_zip() {
  local folder="$stage/zip/foveal-$version-windows-x64"
  mkdir -p "$folder"
  cp "$stage/windows/foveal.exe" "$stage/windows/foveal-sim.exe" LICENSE "$folder/"
  cp "$stage/windows/third-party-notices" "$folder/THIRD-PARTY-NOTICES"
  cp -r examples "$folder/examples"
  find "$folder/examples" -name __pycache__ -prune -exec rm -rf {} +
  (cd "$stage/zip" && zip -qrX "$out/foveal-$version-windows-x64.zip" "foveal-$version-windows-x64")
}

# How the Windows artefacts would be published, after the release's own list.
windows_publish_lines() {
  cat <<TEXT
  npm publish $out/foveal-win32-x64-$version.tgz      # with the Linux ones, before foveal
  python3 -m twine upload $out/foveal-$version-py3-none-win_amd64.whl
  the zip: attach it to the release
TEXT
}
