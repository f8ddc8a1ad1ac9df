#!/usr/bin/env bash
# Installs everything the build, the tests and the main job need, from Debian packages only.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build ccache pkg-config git \
  libfmt-dev libspdlog-dev nlohmann-json3-dev libeigen3-dev libusb-1.0-0-dev libstb-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libtiff-dev libssl-dev \
  pybind11-dev python3-dev python3-numpy python3-pytest \
  libimgui-dev libopengl-dev libgl-dev libegl-dev libegl-mesa0 libgl1-mesa-dri \
  clang libclang-rt-14-dev \
  iproute2 util-linux
