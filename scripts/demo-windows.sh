#!/usr/bin/env bash
# demo-windows.sh [build-dir] [output-dir]: the Windows program at work under
# Wine on a virtual X server, as a user meets it: it starts in a profile of its
# own whose VST folder holds the Windows fixture bundles, scans them, builds the
# channels from the stand-in bridges, records a short take through the Windows
# Audio device and quits on a close request, saving its session. Screenshots,
# the program's output and the profile stay in the output folder (default
# <build-dir>/demo-windows); the script fails when any step does.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-win}")"
out="$(realpath -m "${2:-$build/demo-windows}")"

if [ -z "${MORVADE_DEMO_ON_X:-}" ]; then
    bash "$root/scripts/setup.sh" "$root/scripts/packages-wine.txt"
    export MORVADE_DEMO_ON_X=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" \
        bash "$root/scripts/wine/session.sh" "$build/wine" bash "$0" "$build" "$out"
fi

source "$root/scripts/wine/env.sh"
wine_env "$build/wine"

exe="$build/app/MORVADE_artefacts/Release/MORVADE.exe"
[ -f "$exe" ] || { echo "no $exe: build it with scripts/build-windows.sh" >&2; exit 1; }

step() { printf '== %s\n' "$*"; }
fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }
shot() { python3 "$root/scripts/wine/screenshot.py" "$out/$1.png" && echo "   screenshot $out/$1.png"; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds="$1"; shift
    local end=$(( SECONDS + seconds ))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.5
    done
}

rm -rf "$out"
profile="$out/profile"
appdata="$profile/appdata/MORVADE"
mkdir -p "$appdata" "$profile/documents" "$profile/vst3"

# The fixture bundles but the one that crashes whatever scans it.
for bundle in "$build/fixture-vst3"/*.vst3; do
    case "$(basename "$bundle")" in *Crasher*) continue ;; esac
    cp -r "$bundle" "$profile/vst3/"
done
printf '%s' "$(winepath -w "$profile/vst3")" > "$appdata/vst_folders.txt"
# A known place and size for the main window, so that the clicks below meet
# its controls.
printf '%s' "40 40 260 520" > "$appdata/window.txt"
# The profile as the program sees it: a Windows path.
export MORVADE_PROFILE_DIR="$(winepath -w "$profile")"

step "starting MORVADE.exe (profile $profile)"
wine "$exe" > "$out/program.log" 2>&1 &
program=$!
trap 'kill $program 2>/dev/null || true' EXIT

plugin_list_has_bridges() {
    [ -f "$appdata/plugins.xml" ] && grep -q "Test Bridge Send" "$appdata/plugins.xml" \
        && grep -q "Test Bridge Multiout" "$appdata/plugins.xml"
}
wait_for 180 plugin_list_has_bridges || fail "the scan did not find the stand-in bridges"
step "scan done: $(grep -o 'name="[^"]*"' "$appdata/plugins.xml" | sort -u | tr '\n' ' ')"
# The overlay goes and the channels are built once the scan has ended.
sleep 5
kill -0 $program 2>/dev/null || fail "the program ended early (see $out/program.log)"
shot 01-started

# The record button: the right one of the two big buttons at the bottom of the
# session page (the window's content starts at 40,40 and is 260 x 520).
rec_x=${MORVADE_DEMO_REC_X:-233}
rec_y=${MORVADE_DEMO_REC_Y:-513}
step "recording a take"
xdotool mousemove $rec_x $rec_y click 1
sleep 3
shot 02-recording
xdotool mousemove $rec_x $rec_y click 1
sleep 2
shot 03-recorded

step "asking the program to close"
wine taskkill /IM MORVADE.exe > "$out/taskkill.log" 2>&1 || true
code=0
wait_for 60 bash -c "! kill -0 $program 2>/dev/null" || fail "the program did not end after the close request"
wait $program || code=$?
trap - EXIT
[ "$code" -eq 0 ] || fail "the program ended with exit code $code"

step "what it left"
[ -f "$appdata/session.xml" ] || fail "no session.xml saved"
grep -c "<Channel " "$appdata/session.xml" | xargs -I{} echo "   session.xml: {} channels"
mapfile -t takes < <(find "$profile/documents" -name '*.wav' | sort)
[ ${#takes[@]} -gt 0 ] || fail "no WAV file recorded"
for wav in "${takes[@]}"; do
    bits="$(soxi -b "$wav")"; rate="$(soxi -r "$wav")"; channels="$(soxi -c "$wav")"; length="$(soxi -D "$wav")"
    echo "   ${wav#$profile/}: $bits bit, $rate Hz, $channels channels, $length s"
    [ "$bits" = 24 ] || fail "$wav is not 24-bit"
    [ "$channels" = 2 ] || fail "$wav is not stereo"
done
step "done: screenshots in $out"
