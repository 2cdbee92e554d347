# shellcheck shell=bash
# The Debian mirror this machine gets its packages from, for the roots made
# with mmdebstrap of another Debian release than the machine's (the
# release's Debian 11 root, check-release's, the Debian 13 root): the
# machine's sources name its own suites. Meant to be sourced:
#
#   debian_mirror      # prints the URI of the first apt source that is not
#                      # the security archive (deb822 or one-line), or
#                      # Debian's own mirror when none is found
debian_mirror() {
  local uri
  uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -v -- '-security' | head -1 || true)
  [ -n "$uri" ] || uri=$(sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]*\).*/\2/p' \
    /etc/apt/sources.list 2>/dev/null | grep -v -- '-security' | head -1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}
