#!/usr/bin/env bash
# with-services.sh <command...>: runs the command with the services the tests
# use: a JACK server on its dummy driver and a virtual X server. Both are
# stopped afterwards.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

jack_pid=""
if command -v jackd > /dev/null; then
    export JACK_NO_AUDIO_RESERVATION=1
    export JACK_NO_START_SERVER=1
    jackd --no-realtime -d dummy -r 48000 -p 256 > /tmp/morvade-jackd.log 2>&1 &
    jack_pid=$!
fi
cleanup() {
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
rc=$?
exit $rc
