# Shared by the Windows scripts (sourced, not run): a wine prefix of the run's
# own, made fresh unless WINEPREFIX names one already, and a wine server kept
# up while the script runs and ended on every way out. Sets wine_cleanup, which
# the sourcing script's trap must call.

export WINEDEBUG=${WINEDEBUG:--all,err+module}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
wine_own_prefix=""
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/gundo-wine.XXXXXX")
  wine_own_prefix=$WINEPREFIX
fi
export WINEPREFIX

wine_cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [ -n "$wine_own_prefix" ]; then rm -rf "$wine_own_prefix"; fi
}

# Makes the prefix (a few seconds the first time) and keeps its server up, so
# each run that follows costs tens of milliseconds rather than a second.
wine_start() {
  # Fails when a server of the prefix is up already (a calling script's): that one stays.
  wineserver -p 2>/dev/null || true
  wine wineboot -i > /dev/null 2>&1 || true
}
