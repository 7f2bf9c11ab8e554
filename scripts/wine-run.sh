#!/usr/bin/env bash
# Runs a Windows program of the build under wine (CTest's emulator for the Windows build).
# scripts/test.sh prepares the prefix, the display and a warm wineserver; standing alone this
# still works, only slower. Wine writes CR LF on its console: the CRs are dropped from standard
# output so that CTest reads test lists and results as it does on Linux.
set -o pipefail
export WINEPREFIX="${WINEPREFIX:-${TARNEL_WINEPREFIX:-$HOME/.cache/tarnel-wine}}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEDEBUG="${WINEDEBUG:-fixme-all}"
wine=$(command -v wine)
"$wine" "$@" | tr -d '\r'
