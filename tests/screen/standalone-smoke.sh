#!/usr/bin/env bash
# Starts the standalone app on the current X display, lets it open its window, takes a
# screenshot of the whole screen and checks that the editor's picture is on it.
# Usage: standalone-smoke.sh <standalone binary> <screenshot.png>
set -euo pipefail

app=$1
shot=$2

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# A private home keeps the app's settings file and preset folder out of the user's.
HOME="$home" "$app" >"$home/app.log" 2>&1 &
app_pid=$!
trap 'kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; rm -rf "$home"' EXIT

sleep 5
if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "the standalone app exited early" >&2
    cat "$home/app.log" >&2
    exit 1
fi

import -window root "$shot"

# A blank screen has no spread at all; the editor's picture has plenty.
spread=$(convert "$shot" -colorspace Gray -format "%[fx:standard_deviation]" info:)
echo "screenshot $shot, grey standard deviation $spread"
awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || { echo "the screen is blank" >&2; exit 1; }

# The skin is found beside the app: its water tints the screen blue-green. A window without its
# pictures is black under the controls, with only the app's neutral title bar and banner.
red=$(convert "$shot" -format "%[fx:mean.r]" info:)
blue=$(convert "$shot" -format "%[fx:mean.b]" info:)
echo "mean red $red, mean blue $blue"
awk -v r="$red" -v b="$blue" 'BEGIN { exit !(b > r * 1.3) }' || { echo "the editor shows no skin" >&2; exit 1; }

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
echo "the standalone app showed its window"
