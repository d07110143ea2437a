#!/usr/bin/env bash
# with-services.sh <command...>: runs the command with the services the tests
# use: a JACK server on its dummy driver, a PulseAudio server with two null sinks
# (the first one the default) and a virtual X server. All are stopped afterwards.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

jack_pid=""
if command -v jackd > /dev/null; then
    export JACK_NO_AUDIO_RESERVATION=1
    export JACK_NO_START_SERVER=1
    # A server that was killed (the lost-device test kills one; an aborted run
    # leaves its own) keeps its slot in JACK's shared registry, which holds eight:
    # once it is full, every new server refuses to start. With no server running
    # on the machine, the registry and the killed servers' files are only stale.
    if ! pgrep -x -r R,S,D jackd > /dev/null 2>&1; then
        rm -f /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]* /dev/shm/jack_db-* /dev/shm/jack_sem.* /dev/shm/jack_*_[0-9]*_[0-9]* 2>/dev/null
    fi
    # Several checkouts testing at once each name a server of their own through
    # JACK_DEFAULT_SERVER, which the tests' clients follow too.
    jack_name=()
    [ -n "${JACK_DEFAULT_SERVER:-}" ] && jack_name=(-n "$JACK_DEFAULT_SERVER")
    jackd --no-realtime "${jack_name[@]}" -d dummy -r 48000 -p 256 > "/tmp/morvade-jackd${JACK_DEFAULT_SERVER:+-$JACK_DEFAULT_SERVER}.log" 2>&1 &
    jack_pid=$!
fi

# A sound server of this run's own, reached through PULSE_SERVER. As root it runs
# in system mode (as the "pulse" user), so its socket folder must be writable by
# everyone; otherwise a user daemon serves the same socket.
pulse_pid=""
pulse_dir=""
if command -v pulseaudio > /dev/null; then
    pulse_dir="$(mktemp -d /tmp/morvade-pulse.XXXXXX)"
    chmod 0777 "$pulse_dir"
    cat > "$pulse_dir/server.pa" <<PA
load-module module-null-sink sink_name=morvade_out rate=48000 sink_properties=device.description=MORVADE-Out
load-module module-null-sink sink_name=morvade_other rate=48000 sink_properties=device.description=MORVADE-Other
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse_dir/native
set-default-sink morvade_out
PA
    if [ "$(id -u)" -eq 0 ]; then
        pulseaudio --system --use-pid-file=no --disallow-exit --exit-idle-time=-1 -n --file="$pulse_dir/server.pa" \
            --log-target=file:"$pulse_dir/log" > /dev/null 2>&1 &
    else
        pulseaudio --daemonize=no --use-pid-file=no --exit-idle-time=-1 -n --file="$pulse_dir/server.pa" \
            --log-target=file:"$pulse_dir/log" > /dev/null 2>&1 &
    fi
    pulse_pid=$!
    export PULSE_SERVER="unix:$pulse_dir/native"
    for _ in $(seq 50); do
        pactl info > /dev/null 2>&1 && break
        sleep 0.1
    done
fi

cleanup() {
    [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null
    [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
    wait 2>/dev/null
    [ -n "$pulse_dir" ] && rm -rf "$pulse_dir"
}
trap cleanup EXIT

xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
rc=$?
exit $rc
