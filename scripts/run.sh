#!/usr/bin/env bash
# Installs what is missing, builds MORVADE and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
# Only what is started: the program, and for the demo profile the stand-in
# bridges, an effect to insert and an instrument for the on-screen keyboard.
MORVADE_BUILD_TARGETS="MORVADE fixture_bridge_send_VST3 fixture_bridge_multiout_VST3 fixture_gain_VST3 fixture_synth_VST3" \
    bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DMORVADE_SANITIZE=OFF
app="$root/build/app/MORVADE_artefacts/Release/MORVADE"
[ -x "$app" ] || app="$(find "$root/build/app" -type f -name MORVADE -perm -u+x 2>/dev/null | head -n1)"
if [ -z "$app" ] || [ ! -x "$app" ]; then
    echo "Built; the application itself is not part of this build yet."
    exit 0
fi
bash "$root/scripts/demo-profile.sh" "$root/build" "$app"
