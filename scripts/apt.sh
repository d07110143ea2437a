# apt.sh: sourced by the scripts that install Debian packages.
#
# apt_get ARGS...: apt-get with ARGS, as root (through sudo when needed).
# Two checkouts set up at once on one machine raced for apt's locks, and
# `apt-get update` does not wait for the lists lock: the second one failed at
# once. Our own runs now take turns on a lock of their own, and a lock held by
# some other apt (an automatic upgrade) is waited out for up to ten minutes.
apt_get() {
    local sudo_cmd="" err rc waited=0
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    err="$(mktemp)"
    while :; do
        rc=0
        $sudo_cmd env DEBIAN_FRONTEND=noninteractive flock /var/lock/morvade-apt.lock \
            apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$err" || rc=$?
        if [ "$rc" -ne 0 ] && grep -q "Could not get lock" "$err" && [ "$waited" -lt 600 ]; then
            [ "$waited" -gt 0 ] || echo "apt is busy elsewhere; waiting for it" >&2
            sleep 5
            waited=$((waited + 5))
            continue
        fi
        cat "$err" >&2
        rm -f "$err"
        return "$rc"
    done
}
