#!/usr/bin/env bash
# Installs what Dirscope needs to build, test and run on Debian, and the tools
# the benchmarks measure against, skipping what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev libqt6svg6 qt6-image-formats-plugins
  libgl-dev libarchive-dev zlib1g-dev libpcre2-dev pybind11-dev python3-dev
  xvfb xauth zip unzip tar gzip procps locales
  zstd lz4  # pzstd and lz4 -l make archive test fixtures the archive library does not write
  libvips-tools  # vipsthumbnail, the reference of bench_thumbnails
)

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
