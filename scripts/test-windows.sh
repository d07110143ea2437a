#!/usr/bin/env bash
# test-windows.sh [build-dir] [ctest options...]: runs the Windows build's tests
# (build-windows.sh makes them) under Wine on a virtual X server; each test
# program runs through the Wine runner that the build names as CTest's emulator.
# Exits non-zero when a test fails; every test has a time-out of its own (a
# test that sets none gets 300 s), so a hung or crashed program cannot stall
# the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-win}")"
[ $# -gt 0 ] && shift
bash "$root/scripts/setup.sh" "$root/scripts/packages-wine.txt"
exec xvfb-run -a -s "-screen 0 1920x1080x24" \
    bash "$root/scripts/wine/session.sh" "$build/wine" \
    ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)" "$@"
