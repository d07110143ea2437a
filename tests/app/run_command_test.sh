#!/usr/bin/env bash
# run_command_test.sh <source root>: the run command builds only what it starts
# (the program, the demo profile's stand-in bridges, and the effect and the
# instrument a newcomer tries first), then starts it in the demo profile, whose
# VST folder list keeps the folders the user added. Runs scripts/run.sh on a
# copy of the scripts with the package set-up left out and a stand-in cmake
# that notes its arguments and "builds" a program that notes that it ran and
# the fixture bundles.
set -u
src="$1"
work="$(mktemp -d /tmp/morvade-run-command.XXXXXX)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/root/scripts" "$work/bin"
cp "$src"/scripts/*.sh "$work/root/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' > "$work/root/scripts/setup.sh"
cat > "$work/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
echo "cmake $*" >> "$MORVADE_TEST_LOG"
if [ "$1" = "-S" ]; then
    for ((i = 1; i <= $#; i++)); do [ "${!i}" = "-B" ] && { j=$((i + 1)); mkdir -p "${!j}"; touch "${!j}/CMakeCache.txt"; }; done
elif [ "$1" = "--build" ]; then
    app="$2/app/MORVADE_artefacts/Release/MORVADE"
    mkdir -p "$(dirname "$app")"
    printf '#!/usr/bin/env bash\necho "started in ${MORVADE_PROFILE_DIR:-no profile}" >> "$MORVADE_TEST_LOG"\n' > "$app"
    chmod +x "$app"
    for b in "Test Bridge Send" "Test Bridge Multiout" "Test Gain" "Test Synth"; do
        mkdir -p "$2/fixture-vst3/$b.vst3"
    done
fi
exit 0
CMAKE
chmod +x "$work/bin/cmake"

export MORVADE_TEST_LOG="$work/log"
profile="$work/root/build/demo-profile"
folders="$profile/appdata/MORVADE/vst_folders.txt"
demo="$profile/vst3"
mine="$work/my plug-ins"
mkdir -p "$mine"

run() { HOME="$work/home" PATH="$work/bin:$PATH" bash "$work/root/scripts/run.sh" >> "$work/out" 2>&1; }
fail=0

# First start: no list yet, the demo folder is the list.
run; rc=$?
[ "$rc" -eq 0 ] || { echo "run.sh ended with $rc"; fail=1; }
build_line="$(grep -- '--build' "$work/log" | head -n1)"
built="$(sed -n 's/.*--target //p' <<< "$build_line")"
[ "$built" = "MORVADE fixture_bridge_send_VST3 fixture_bridge_multiout_VST3 fixture_gain_VST3 fixture_synth_VST3" ] \
    || { echo "builds '$built', not just the program, the two stand-in bridges, the effect and the instrument"; fail=1; }
grep -qx "started in $profile" "$work/log" || { echo "the program was not started in the demo profile"; fail=1; }
for b in "Test Gain" "Test Synth" "Test Bridge Send" "Test Bridge Multiout"; do
    [ -e "$demo/$b.vst3" ] || { echo "the demo folder lacks $b"; fail=1; }
done
[ "$(cat "$folders")" = "$demo" ] || { echo "first list: '$(cat "$folders")'"; fail=1; }

# The user adds a folder in the VST-folder panel (the program writes CR LF
# between lines); the next starts keep it and list the demo folder once.
printf '%s\r\n%s' "$mine" "$demo" > "$folders"
run; run
expected="$(printf '%s\r\n%s' "$mine" "$demo")"
[ "$(cat "$folders")" = "$expected" ] || { echo "after the user's edit and two starts: '$(cat -A "$folders")'"; fail=1; }

# The user removed the demo folder and kept their own: it comes back once, after theirs.
printf '%s' "$mine" > "$folders"
run; run
[ "$(cat "$folders")" = "$expected" ] || { echo "after the demo folder was removed: '$(cat -A "$folders")'"; fail=1; }

if [ "$fail" -ne 0 ]; then
    echo "--- cmake calls and output:"; cat "$work/log" "$work/out"
    exit 1
fi
echo "builds: $build_line"
