#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages $build_packages $run_packages
build "$root/build" -DCRS_TESTS=OFF -DCRS_BENCH=OFF
exec "$root/build/catmull-rom-spline"
