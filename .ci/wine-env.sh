# Shared by the Windows scripts (sourced, not run): a wine prefix of the run's
# own, made fresh unless WINEPREFIX names one already, and a wine server kept
# up while the script runs and ended on every way out (by the script that made
# the prefix or started the server). Sets wine_cleanup, which
# the sourcing script's trap must call.

export WINEDEBUG=${WINEDEBUG:--all,err+module}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
wine_own_prefix=""
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/gundo-wine.XXXXXX")
  wine_own_prefix=$WINEPREFIX
fi
export WINEPREFIX

wine_own_server=""

# Ends the server and every process of the prefix only where this script made
# the prefix or started the server: a server of a calling script's (.ci/windows
# around the tests) may still be serving other tests, and is that script's to end.
wine_cleanup() {
  if [ -n "$wine_own_prefix$wine_own_server" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  if [ -n "$wine_own_prefix" ]; then rm -rf "$wine_own_prefix"; fi
}

# Makes the prefix (a few seconds the first time) and keeps its server up, so
# each run that follows costs tens of milliseconds rather than a second.
wine_start() {
  # Fails when a server of the prefix is up already (a calling script's): that one stays.
  if wineserver -p 2>/dev/null; then wine_own_server=1; fi
  wine wineboot -i > /dev/null 2>&1 || true
}
