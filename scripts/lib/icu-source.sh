#!/usr/bin/env bash
# Puts Debian's source of the machine's ICU (the version of libicu-dev, with
# Debian's patches applied) in /usr/local/src/foveal-windows/icu, unless the
# same version is there already: foveal's Windows build compiles ICU's
# common library from it (cmake/windows.cmake), since Debian ships ICU for
# Linux only. apt fetches it through a list of source archives of its own,
# so that the machine's apt configuration stays as it is.
set -euo pipefail
target=/usr/local/src/foveal-windows/icu
host_icu="libicu-dev:$(dpkg --print-architecture)"
package=$(dpkg-query -W -f='${source:Package}' "$host_icu")
version=$(dpkg-query -W -f='${source:Version}' "$host_icu")
if [ -f "$target/.foveal-version" ] && [ "$(cat "$target/.foveal-version")" = "$package $version" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The suites the machine's binary packages come from, as source archives.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
cat >"$work/sources.list" <<LIST
deb-src http://deb.debian.org/debian $codename main
deb-src http://deb.debian.org/debian-security $codename-security main
deb-src http://deb.debian.org/debian $codename-updates main
LIST
mkdir -p "$work/lists/partial"
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$work/lists" -o APT::Sandbox::User=root)
echo "icu-source: fetching Debian's source of $package $version"
apt-get "${apt_options[@]}" update >/dev/null
(cd "$work" && apt-get "${apt_options[@]}" source --download-only "$package=$version" >/dev/null)
dpkg-source --no-check -x "$work/${package}_${version#*:}.dsc" "$work/tree" >/dev/null
rm -rf "$target"
mkdir -p "$(dirname "$target")"
mv "$work/tree" "$target"
echo "$package $version" >"$target/.foveal-version"
echo "icu-source: in $target"
