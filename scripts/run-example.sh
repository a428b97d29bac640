#!/usr/bin/env bash
# Runs the bundled example case headless in a scratch copy, so the example stays clean.
set -euo pipefail
build_dir=${1:-build}
example=${2:-examples/channel2d}
batch="$build_dir/tools/batch/rvx-batch"
if [ ! -x "$batch" ]; then
  echo "run: rvx-batch is not built yet; the headless run of $example comes with it."
  exit 0
fi
work="$build_dir/run/$(basename "$example")"
rm -rf "$work"
mkdir -p "$(dirname "$work")"
cp -r "$example" "$work"
"$batch" run "$work"
echo "run: results in $work/dump and $work/figs"
