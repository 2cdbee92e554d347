# shellcheck shell=bash
# Wine prefixes for foveal's tests (sourced). A prefix is made once, under a
# lock so that tests started together wait for one another, and prepared so
# that no test can hang: Wine's debugger is never started (the AeDebug key),
# and Wine's Mono and Gecko installers are never asked for.

export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Makes the prefix at $1 unless it is there; every test that shares it calls this.
wine_prefix_ready() {
  local prefix=$1
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    [ -f "$prefix/.foveal-ready" ] && exit 0
    WINEPREFIX=$prefix wineboot -i >/dev/null 2>&1
    WINEPREFIX=$prefix wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
    WINEPREFIX=$prefix wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /t REG_SZ /d false /f >/dev/null 2>&1
    # Windows 10, as Node's Windows build asks of the system it runs on.
    WINEPREFIX=$prefix wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
    WINEPREFIX=$prefix wineserver -w
    touch "$prefix/.foveal-ready"
  ) 9>"$prefix.lock"
}
