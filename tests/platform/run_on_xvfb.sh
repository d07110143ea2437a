#!/usr/bin/env bash
# run_on_xvfb.sh <depth> <program> [args...]: runs a test program on a private
# virtual X server of 1280 x 800 pixels at the given colour depth, without a
# window manager, so that what it draws on the screen meets no other test.
set -u
depth=$1
shift
exec xvfb-run -a -s "-screen 0 1280x800x${depth}" "$@"
