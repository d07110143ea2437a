#!/usr/bin/env bash
# demo-profile.sh <build-dir> <app>: starts the program. When no SYNCROOM bridge
# plug-in is installed, it runs in a demo profile whose VST folder list names the
# stand-in bridges and the test effect and instrument built with them, so a
# newcomer sees a session, can insert an effect and play a note.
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
        [ -e "$bundle" ] || continue
        name="$(basename "$bundle")"
        case "$name" in *Crasher*) continue ;; esac
        ln -sfn "$bundle" "$profile/vst3/$name"
    done
    # The folders the user added in the VST-folder panel stay; the demo folder
    # is added once, after them (the program's own format: CR LF between lines,
    # none after the last).
    folders="$profile/appdata/MORVADE/vst_folders.txt"
    demo="$profile/vst3"
    if [ ! -f "$folders" ] || [ ! -s "$folders" ]; then
        printf '%s' "$demo" > "$folders"
    elif ! tr -d '\r' < "$folders" | sed 's:/*[[:space:]]*$::; s:^[[:space:]]*::' | grep -qxF -- "${demo%/}"; then
        printf '\r\n%s' "$demo" >> "$folders"
    fi
    export MORVADE_PROFILE_DIR="$profile"
    echo "No SYNCROOM bridge plug-ins found: starting with the demo profile in $profile"
    echo "  settings, plug-in list and session: $profile/appdata/MORVADE"
    echo "  takes: $profile/documents/MORVADE Rec, bands: $profile/documents/MORVADE Bands"
fi
exec "$app"
