# The Wine set-up every Windows run shares; source it, don't run it.
#
#   wine_env_enter <wine prefix>   exports the prefix and quiet settings, creates the
#                                  prefix when it is missing (needs an X display), and
#                                  stops that prefix's Wine server (and nothing else)
#                                  when the calling script exits
#   wine_env_enter_windowless <wine prefix>
#                                  the same for programs that open no window: a missing
#                                  prefix is still created under a virtual display
#   "$wine_bin" program.exe ...    runs a Windows program
#   wine_path <unix path>          the same path as Windows programs name it

wine_bin=/usr/lib/wine/wine64
[ -x "$wine_bin" ] || wine_bin="$(command -v wine64 || command -v wine)"
wineserver_bin=/usr/lib/wine/wineserver64
[ -x "$wineserver_bin" ] || wineserver_bin=/usr/lib/wine/wineserver
[ -x "$wineserver_bin" ] || wineserver_bin="$(command -v wineserver)"

wine_env_stop() { "$wineserver_bin" -k >/dev/null 2>&1 || true; }

wine_env_enter() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  mkdir -p "$WINEPREFIX"
  trap wine_env_stop EXIT
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating Wine prefix $WINEPREFIX"
    local start
    start=$(date +%s)
    "$wine_bin" wineboot --init >/dev/null 2>&1 || true
    "$wineserver_bin" -w || true
    echo "Wine prefix ready in $(( $(date +%s) - start )) s"
  fi
}

wine_env_enter_windowless() {
  # A prefix whose desktop first came up without an X server gives later runs no
  # window driver, so even a program without windows creates it under a display.
  if [ ! -f "$1/system.reg" ]; then
    xvfb-run -a -s "-screen 0 1920x1080x24" bash -c ". '${BASH_SOURCE[0]}'; wine_env_enter '$1'"
  fi
  wine_env_enter "$1"
}

wine_path() {
  local p
  p="$("$wine_bin" winepath -w "$1" 2>/dev/null | tr -d '\r')"
  [ -n "$p" ] || p="Z:${1//\//\\}"
  printf '%s\n' "$p"
}
