#!/usr/bin/env bash
# run.sh <wine-dir> <program.exe> [arguments...]: runs a Windows program of the
# build under Wine (CTest's emulator for the Windows build); the program's exit
# code is the script's. The prefix is made first if it is missing.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/env.sh"
dir="$1"; shift
wine_env "$dir"
if [ ! -f "$WINEPREFIX/.morvade-recipe" ]; then
    bash "$here/prefix.sh" "$dir" || exit 1
fi
exec wine "$@"
