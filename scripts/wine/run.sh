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
# Nothing reads standard input; a Windows program whose input is a pipe that
# stays open (CTest's) does not end under Wine, so it reads from /dev/null.
exec "${wine_unrandomised[@]}" wine "$@" < /dev/null
