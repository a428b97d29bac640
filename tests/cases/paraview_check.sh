#!/bin/sh
# Opens a run's dump/fields.xmf with ParaView's pvbatch: the dumps as time steps, the velocity as
# one vector attribute. Exits 77 (skipped) when ParaView is not installed
# (scripts/install-deps.sh --with-paraview installs it).
# Usage: paraview_check.sh RVX_BATCH CHECK_SCRIPT
set -eu
batch=$1
script=$2
if ! command -v pvbatch > /dev/null 2>&1; then
  echo "pvbatch not found: ParaView check skipped (scripts/install-deps.sh --with-paraview)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/case/input"
# A 3D box without bitmaps (all fluid), moving diagonally from the start.
printf 'cmode 0\nparallel 0\nnx 12\nny 8\nnz 4\nlx 1.5\nly 1\nlz 0.5\nlatts 20\nnfile 10\nnfig 0\nuinW 1\nvinW 0.5\nwinW 0.25\nmu 1e-3\n#End of file' \
  > "$work/case/input/param.txt"
"$batch" run --quiet "$work/case"
pvbatch "$script" "$work/case/dump/fields.xmf"
