#!/usr/bin/env bash
# prefix.sh <wine-dir>: makes (once) the Wine prefix in which the Windows
# programs of a build run, and starts its wineserver, kept running until
# `wineserver -k` (the Windows test script stops it) so that each test process
# starts in a fraction of a second.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/env.sh"
wine_env "$1"

# Bump when the prefix's settings change: the prefix is then made again.
recipe="prefix-3"
stamp="$WINEPREFIX/.morvade-recipe"

# Test processes started at once wait here for the one that makes the prefix.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9> "$(dirname "$WINEPREFIX")/.prefix.lock"
flock 9

if [ "$(cat "$stamp" 2>/dev/null)" != "$recipe" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$HOME"
    mkdir -p "$HOME"
    # ALSA's null device, with two channels as a real endpoint has: the bare
    # null device accepts any channel count, so Wine's Windows Audio would offer
    # 36 channels (a real shared-mode endpoint offers its mix format's), and a
    # stream of that many fails to start.
    cat > "$HOME/.asoundrc" <<'ASOUND'
pcm.!default {
    type multi
    slaves.a { pcm { type null } channels 2 }
    bindings.0 { slave a; channel 0 }
    bindings.1 { slave a; channel 1 }
}
ASOUND
    # The first start creates the prefix; its output is Wine's own chatter.
    wineboot --init > "$1/wineboot.log" 2>&1 || { cat "$1/wineboot.log"; exit 1; }
    # - No crash dialog: a crashing program ends (with its backtrace on stderr)
    #   instead of waiting for a click that never comes.
    # - ALSA, so that the devices are those of the .asoundrc whatever sound
    #   server runs on the machine.
    # - Windows 10, the oldest system the program is meant for.
    # - One virtual desktop of 1920 x 1080 (the X screen of the test script): Wine then manages the
    #   windows itself as Windows does (frames, activation, minimising) instead
    #   of leaving them to an X window manager that the test server lacks.
    # - The Japanese fonts of Windows stand for the CJK font the machine has.
    cat > "$1/settings.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Audio"="alsa"

[HKEY_CURRENT_USER\Software\Wine]
"Version"="win10"

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1920x1080"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Yu Gothic UI"="Noto Sans CJK JP"
"Yu Gothic"="Noto Sans CJK JP"
"Meiryo"="Noto Sans CJK JP"
"Meiryo UI"="Noto Sans CJK JP"
"MS UI Gothic"="Noto Sans CJK JP"
REG
    wine regedit /S "$(winepath -w "$1/settings.reg")" > /dev/null 2>&1
    # Registry writes reach the files when the server ends.
    wineserver -w
    wineserver -k 2>/dev/null || true
    wineserver -w
    echo "$recipe" > "$stamp"
fi

# A server of this prefix that stays, and Wine's own service processes, all
# started away from the caller's output: a service process that the first test
# program started would hold that program's output pipe open, and CTest would
# wait for it to close long after the program ended.
if ! wineserver -p < /dev/null > /dev/null 2>&1; then
    : # one is running already
fi
wine wineboot < /dev/null > /dev/null 2>&1 || true
# The process of the virtual desktop, too: the first program that opens a window
# would otherwise start it with that program's error output, which it would
# hold open for as long as any program uses the desktop (CTest then waits for
# that test until its time-out). Started here it stays for the server's life.
if [ -n "${DISPLAY:-}" ]; then
    wine explorer /desktop=Default < /dev/null > /dev/null 2>&1 9>&- &
fi
