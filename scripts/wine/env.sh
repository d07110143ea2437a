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
    # No messages of Wine's own channels; a crash still prints its backtrace.
    export WINEDEBUG="${WINEDEBUG:--all}"
    # Neither .NET nor the HTML engine is used: without these Wine would offer to
    # install them; the menu builder would write desktop entries into HOME.
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
}
