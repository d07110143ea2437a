#!/usr/bin/env bash
# run_with_window_manager.sh <probe> <program> [args...]: runs a test program on
# a private virtual X server with openbox managing its windows. The program
# starts once <probe> (wm_ready_probe) has seen the manager frame a window: a
# busy machine can take many seconds for that. Without xvfb-run or openbox the
# program runs as it is (its X tests then skip, or fail in CI).
set -u
probe="$1"; shift
if command -v xvfb-run > /dev/null && command -v openbox > /dev/null; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
        probe="$1"; shift
        openbox --sm-disable > /dev/null 2>&1 &
        wm=$!
        "$probe" 120 || echo "run_with_window_manager: openbox did not come up" >&2
        "$@"
        rc=$?
        kill "$wm" 2> /dev/null
        wait "$wm" 2> /dev/null
        exit "$rc"' run-with-window-manager "$probe" "$@"
fi
exec "$@"
