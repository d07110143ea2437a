#!/usr/bin/env bash
# build.sh <build-dir> [extra cmake options...]: configures once and builds;
# everything, or only the targets that MORVADE_BUILD_TARGETS names (space-separated).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# Hash the preprocessed source: with a shared cache and several checkouts the
# direct mode can match a header of another checkout and hand back a stale object.
export CCACHE_NODIRECT=1
jobs="$(nproc)"
# JUCE's big translation units need about 1.5 GB each under the sanitizers.
mem_jobs=$(( $(awk '/MemAvailable/ {print int($2/1024/1024)}' /proc/meminfo) / 2 ))
[ "$mem_jobs" -ge 1 ] && [ "$mem_jobs" -lt "$jobs" ] && jobs="$mem_jobs"
# Several builds sharing one machine each take a share of it.
[ -n "${MORVADE_BUILD_JOBS:-}" ] && jobs="$MORVADE_BUILD_JOBS"
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "$@"
else
    cmake "$dir" "$@" > /dev/null
fi
targets=()
[ -n "${MORVADE_BUILD_TARGETS:-}" ] && read -r -a targets <<< "--target $MORVADE_BUILD_TARGETS"
cmake --build "$dir" -j "$jobs" "${targets[@]}"
