#!/usr/bin/env bash
# Installs what is missing, builds Dirscope with its tests and benchmarks and
# runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Let ccache reuse objects compiled in another checkout of the same sources,
# also those built on precompiled headers.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros
# Qt Test names the checkout's absolute folders on every test's command line
# for QFINDTESTDATA, which no test uses; they must not keep a test from being
# reused from another checkout.
export CCACHE_IGNOREOPTIONS="-DQT_TESTCASE_BUILDDIR=* -DQT_TESTCASE_SOURCEDIR=*"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DDIRSCOPE_BUILD_BENCH=ON
cmake --build build-test --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd build-test
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
