#!/usr/bin/env bash
# test-tsan.sh: builds the tests whose audio runs on a thread of its own (the
# fake device's real-time mode and the JACK device) under ThreadSanitizer, in a
# build of their own, and runs them with the test services. The framework's
# races that are not the program's are listed in tests/tsan.supp.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MORVADE_TSAN_BUILD:-$root/build-tsan}"
MORVADE_BUILD_TARGETS="test_live_transport test_take_engine record_kill_child" \
    bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVADE_TSAN=ON \
    -DMORVADE_TESTS=ON -DMORVADE_BENCH=OFF

# The longest history: a race whose earlier access lies far back (the JACK device
# opened again after its server went) is then reported with both stacks, so its
# suppression can match.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$root/tests/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
exec bash "$root/scripts/with-services.sh" ctest --test-dir "$build" --output-on-failure -j 2 \
    -R '^(LiveTransport|Takes|Playback)\.' "$@"
