# Sourced: wine_env <wine-dir> sets the environment in which the Windows
# programs of a build run under Wine: the prefix and a home folder of the
# build's own (its .asoundrc gives ALSA a null default device, without which
# Wine lists no audio device and delivers no callback).
wine_env() {
    local dir
    dir="$(realpath -m "$1")"
    export WINEPREFIX="$dir/prefix"
    export WINEARCH=win64
    export HOME="$dir/home"
    # No messages of Wine's own channels but the address-space errors (a
    # process that could not map what it needs ends with them); a crash still
    # prints its backtrace.
    export WINEDEBUG="${WINEDEBUG:--all,err+virtual}"
    # Neither .NET nor the HTML engine is used: without these Wine would offer to
    # install them; the menu builder would write desktop entries into HOME.
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
}

# Wine's processes run without address-space randomisation (their children
# inherit it). This Wine is built without its preloader, which would reserve
# the fixed addresses that Windows programs rely on (the shared user data page
# among them) before anything else is mapped; with randomised placement a
# library or the stack now and then lands there first, and the process ends at
# once with status 1 and no output ("failed to map the shared user data" shows
# only with Wine's error channel on). Here one start in a few thousand failed
# so; without randomisation none of 12,000 did.
wine_unrandomised=(setarch "$(uname -m)" -R)
wine() { "${wine_unrandomised[@]}" wine "$@"; }
wineboot() { "${wine_unrandomised[@]}" wineboot "$@"; }
winepath() { "${wine_unrandomised[@]}" winepath "$@"; }
