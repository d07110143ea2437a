#!/usr/bin/env bash
# run_with_window_manager.sh <program> [args...]: runs a test program on a
# private virtual X server with openbox managing its windows. Without xvfb-run
# or openbox the program runs as it is (its X tests then skip or bring their own
# window manager).
set -u
if command -v xvfb-run > /dev/null && command -v openbox > /dev/null; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
        openbox --sm-disable > /dev/null 2>&1 &
        wm=$!
        # The program starts once the manager has announced itself.
        for i in $(seq 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && break
            sleep 0.1
        done
        "$@"
        rc=$?
        kill "$wm" 2> /dev/null
        wait "$wm" 2> /dev/null
        exit "$rc"' run-with-window-manager "$@"
fi
exec "$@"
