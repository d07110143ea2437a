#!/usr/bin/env bash
# Installs what is missing, builds MORVADE with its tests (sanitizers on) and runs
# the whole suite under a virtual X server, with a JACK dummy device running.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="${MORVADE_TEST_BUILD:-$root/build-test}"
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVADE_SANITIZE=ON -DMORVADE_BENCH=OFF

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:detect_odr_violation=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

exec bash "$root/scripts/with-services.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
