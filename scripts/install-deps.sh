#!/usr/bin/env bash
# Installs the Debian packages the project needs that are not installed yet.
# Safe to run again; needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build pkg-config clang-format
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # solver threads
  libomp-dev
  # image decoding and JPEG writing
  libstb-dev libturbojpeg0-dev
  # window, OpenGL (window and off-screen), fonts
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-noto-cjk
  # real-window tests
  xvfb xauth
  # fuzzing the readers: clang with libFuzzer and the sanitizer runtimes; python3 remakes seeds
  clang libclang-rt-14-dev python3
)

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
