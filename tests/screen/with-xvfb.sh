#!/usr/bin/env bash
# Runs a command with its own virtual X server, which goes away with the command.
# The display number is picked well above :0 on purpose: JUCE falls back to ":0.0" when DISPLAY
# is unset, so a server on :0 would be found by unrelated headless tests running in parallel,
# which then die when it stops.
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
    echo "with-xvfb: Xvfb is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi

work=$(mktemp -d)
xvfb_pid=
cleanup()
{
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

display_number=
for attempt in $(seq 1 20); do
    candidate=$((100 + RANDOM % 900))
    [ -e "/tmp/.X${candidate}-lock" ] && continue
    rm -f "$work/ready"
    mkfifo "$work/ready"
    Xvfb ":$candidate" -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/ready" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    # Xvfb writes its display number once it accepts clients; it exits if the number is taken.
    if read -r -t 20 display_number <"$work/ready" && kill -0 "$xvfb_pid" 2>/dev/null; then
        break
    fi
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    display_number=
done

if [ -z "$display_number" ]; then
    echo "with-xvfb: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2 || true
    exit 1
fi

export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY
"$@"
