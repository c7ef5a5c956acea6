#!/usr/bin/env bash
# The main job: sets up, builds, installs the plug-in for this user and renders the built-in
# demo through the effect into a WAV file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

build_dir="${VORREL_BUILD_DIR:-build}"
artefacts="$build_dir/vorrel_artefacts/Release"

mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Vorrel.vst3" "$HOME/.lv2/Vorrel.lv2"
cp -r "$artefacts/VST3/Vorrel.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Vorrel.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Vorrel.vst3 and $HOME/.lv2/Vorrel.lv2"

output="${1:-$PWD/vorrel-demo.wav}"
"$build_dir/tools/render/vorrel-render" --force -o "$output"
echo "Rendered the demo through Vorrel: $output"
