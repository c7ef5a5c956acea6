#!/usr/bin/env bash
# The main job: sets up, builds, installs the plug-in for this user and renders the built-in
# demo through the effect into a WAV file.
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")/.."

# Only the packages the product needs and only what the install puts down: the plug-ins, the app
# and the renderer (scripts/test.sh sets up and builds the rest in the same tree).
bash scripts/build.sh --product vorrel_product

build_dir="${VORREL_BUILD_DIR:-build}"
# Per user: ~/.vst3, ~/.lv2, and the app and renderer under ~/.local.
cmake --install "$build_dir" --prefix "$HOME" >/dev/null
echo "Installed $HOME/.vst3/Vorrel.vst3 and $HOME/.lv2/Vorrel.lv2 (app and renderer in $HOME/.local/bin)"

output="${1:-vorrel-demo.wav}"
case "$output" in /*) ;; *) output="$caller_dir/$output" ;; esac
"$build_dir/tools/render/vorrel-render" --force -o "$output"
echo "Rendered the demo through Vorrel: $output"
