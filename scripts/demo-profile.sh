#!/usr/bin/env bash
# demo-profile.sh <build-dir> <app>: starts the program. When no SYNCROOM bridge
# plug-in is installed, it runs in a demo profile whose VST folder list names the
# stand-in bridges built with the tests, so a newcomer sees a session.
set -euo pipefail
build="$1"; app="$2"
has_bridge=0
for d in "$HOME/.vst3" /usr/lib/vst3 /usr/local/lib/vst3; do
    if [ -d "$d" ] && find "$d" -maxdepth 2 -iname '*bridge*.vst3' | grep -q .; then has_bridge=1; fi
done
if [ "$has_bridge" -eq 0 ] && [ -d "$build/fixture-vst3" ]; then
    profile="$build/demo-profile"
    mkdir -p "$profile/appdata/MORVADE" "$profile/documents" "$profile/vst3"
    # Every fixture but the one that crashes whatever scans it.
    for bundle in "$build/fixture-vst3"/*.vst3; do
        name="$(basename "$bundle")"
        case "$name" in *Crasher*) continue ;; esac
        ln -sfn "$bundle" "$profile/vst3/$name"
    done
    printf '%s' "$profile/vst3" > "$profile/appdata/MORVADE/vst_folders.txt"
    export MORVADE_PROFILE_DIR="$profile"
    echo "No SYNCROOM bridge plug-ins found: starting with the demo profile in $profile"
fi
exec "$app"
