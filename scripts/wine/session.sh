#!/usr/bin/env bash
# session.sh <wine-dir> <command...>: runs the command with the build's Wine
# prefix ready and its wineserver running, and stops the server afterwards.
# Run it on the X server the Windows programs are to use: the server's desktop
# process stays on the display it first met.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/env.sh"
dir="$1"; shift
bash "$here/prefix.sh" "$dir" || exit 1
stop_server() { (wine_env "$dir"; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null); }
trap stop_server EXIT
"$@"
