#!/usr/bin/env bash
# Runs a command with its own virtual X server: Xvfb picks a free display itself (-displayfd),
# so parallel test runs never collide, and the server goes away with the command.
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
    echo "with-xvfb: Xvfb is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi

fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"

Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT

if ! read -r -t 20 display_number <"$fifo_dir/display"; then
    echo "with-xvfb: Xvfb did not start" >&2
    cat "$fifo_dir/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$display_number"
unset WAYLAND_DISPLAY
"$@"
