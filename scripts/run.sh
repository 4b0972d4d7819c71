#!/usr/bin/env bash
# Installs what is missing, builds Dirscope in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Let ccache reuse objects compiled in another checkout of the same sources,
# also those built on precompiled headers.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDIRSCOPE_BUILD_BENCH=OFF
cmake --build build-release --parallel "$(nproc)"
exec ./build-release/bin/dirscope "$@"
