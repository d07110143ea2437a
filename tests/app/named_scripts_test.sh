#!/usr/bin/env bash
# named_scripts_test.sh <source root>: every script that the README, a build
# file or another script tells the reader to run exists in scripts/.
set -u
src="$1"
fail=0
while IFS= read -r file; do
    while IFS= read -r name; do
        [ -f "$src/$name" ] || { echo "${file#$src/} names $name, which does not exist"; fail=1; }
    done < <(grep -o 'scripts/[A-Za-z0-9_.-]*\.sh' "$file" | sort -u)
done < <(find "$src" -path "$src/build*" -prune -o \( -name README.md -o -name CMakeLists.txt -o -path "$src/scripts/*.sh" \) -type f -print)
exit "$fail"
