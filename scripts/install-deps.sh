#!/usr/bin/env bash
# Installs the Debian packages the project needs that are not installed yet.
# Safe to run again; needs root (or sudo) only when something is missing.
# --with-paraview also installs ParaView (large; optional), for the test that opens a run's
# dump/fields.xmf with pvbatch; without it that test is skipped.
set -euo pipefail

with_paraview=0
for arg in "$@"; do
  case "$arg" in
    --with-paraview) with_paraview=1 ;;
    *) echo "install-deps: unknown option $arg (only --with-paraview)" >&2; exit 2 ;;
  esac
done

packages=(
  # build tools
  build-essential cmake ninja-build pkg-config clang-format
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # solver threads; MPI ranks across machines (optional at build time)
  libomp-dev libopenmpi-dev openmpi-bin
  # image decoding and JPEG writing
  libstb-dev libturbojpeg0-dev
  # window, OpenGL (window and off-screen), fonts
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-noto-cjk
  # real-window tests
  xvfb xauth
  # the desktop's file chooser and the opener of folders and files (file manager, image editor)
  zenity xdg-utils
  # fuzzing the readers: clang with libFuzzer and the sanitizer runtimes; python3 remakes seeds
  clang libclang-rt-14-dev python3
)
if [ "$with_paraview" = 1 ]; then
  packages+=(paraview python3-paraview)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
