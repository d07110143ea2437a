#!/usr/bin/env bash
# run_command_test.sh <source root>: the run command builds only what it starts
# (the program and the demo profile's stand-in bridges), then starts it. Runs
# scripts/run.sh on a copy of the scripts with the package set-up left out and
# a stand-in cmake that notes its arguments and "builds" a program that notes
# that it ran.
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
    printf '#!/usr/bin/env bash\necho started >> "$MORVADE_TEST_LOG"\n' > "$app"
    chmod +x "$app"
fi
exit 0
CMAKE
chmod +x "$work/bin/cmake"

export MORVADE_TEST_LOG="$work/log"
HOME="$work/home" PATH="$work/bin:$PATH" bash "$work/root/scripts/run.sh" > "$work/out" 2>&1
rc=$?

build_line="$(grep -- '--build' "$work/log")"
fail=0
[ "$rc" -eq 0 ] || { echo "run.sh ended with $rc"; fail=1; }
built="$(sed -n 's/.*--target //p' <<< "$build_line")"
[ "$built" = "MORVADE fixture_bridge_send_VST3 fixture_bridge_multiout_VST3" ] \
    || { echo "builds '$built', not just the program and the two stand-in bridges"; fail=1; }
grep -qx started "$work/log" || { echo "the program was not started"; fail=1; }
if [ "$fail" -ne 0 ]; then
    echo "--- cmake calls and output:"; cat "$work/log" "$work/out"
    exit 1
fi
echo "builds: $build_line"
