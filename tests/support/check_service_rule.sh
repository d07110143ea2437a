#!/usr/bin/env bash
# check_service_rule.sh <test program> <gtest filter> [env arguments...]: runs
# one test of the program with its service taken away (the env arguments, e.g.
# "-u DISPLAY" or "PULSE_SERVER=unix:/nowhere"). On a developer's machine (CI
# unset) the test must skip itself and pass; in CI (CI=1) it must fail.
set -u
program="$1"; filter="$2"; shift 2

out="$(env -u CI "$@" "$program" --gtest_filter="$filter" 2>&1)"; rc=$?
if [ "$rc" -ne 0 ] || ! grep -q '^\[  SKIPPED \]' <<< "$out"; then
    echo "without CI the test should have skipped and passed (exit status $rc):"
    echo "$out"
    exit 1
fi

out="$(env "$@" CI=1 "$program" --gtest_filter="$filter" 2>&1)"; rc=$?
if [ "$rc" -eq 0 ] || ! grep -q 'a service that CI must provide is missing' <<< "$out"; then
    echo "with CI=1 the test should have failed for its missing service (exit status $rc):"
    echo "$out"
    exit 1
fi
echo "skips without CI, fails in CI: $filter"
