#!/usr/bin/env bash
# Runs a bundled example case headless in a scratch copy under BUILD_DIR/run, so the example
# stays clean, then says where its dumps and logs are.
set -euo pipefail
build_dir=${1:-build}
example=${2:-examples/cavity2d}
batch="$build_dir/apps/rvx-batch/rvx-batch"
if [ ! -x "$batch" ]; then
  echo "run: $batch is not built (it needs the app folder, RV_BUILD_GUI=ON)." >&2
  exit 1
fi
work="$build_dir/run/$(basename "$example")"
rm -rf "$work"
mkdir -p "$(dirname "$work")"
cp -r "$example" "$work"
# An example may carry extra run options (probes, recorded walls) in a batch-args file: words
# separated by blanks, passed as arguments as they stand (never through a shell).
args=()
if [ -f "$example/batch-args" ]; then
  read -r -a args < "$example/batch-args"
fi
"$batch" run "$work" "${args[@]}"
dumps=$(find "$work/dump" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*[0-9]' | wc -l)
logs=$(find "$work/dump" -maxdepth 1 -type f \( -name '*.txt' -o -name '*.dat' \) | wc -l)
echo "run: $dumps dump folders and $logs probe/force/heat-loss logs in $work/dump;" \
  "the run's log is $work/dump/run.log; open $work/dump/fields.xmf in ParaView (XDMF Reader)"
