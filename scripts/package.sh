#!/usr/bin/env bash
# Makes the Debian package: a Release build without sanitizers, tests or benchmarks into
# build-release/, then `cpack -G DEB` there. Prints the package's path; install it with
#   sudo apt-get install ./build-release/catmull-rom-spline_*.deb
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages $build_packages $package_packages
build_dir="$root/build-release"
build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCRS_SANITIZE=OFF -DCRS_TESTS=OFF -DCRS_BENCH=OFF
cd "$build_dir"
rm -f catmull-rom-spline_*.deb
cpack -G DEB >/dev/null  # its progress; warnings and errors stay on stderr
echo "Package: $(ls "$build_dir"/catmull-rom-spline_*.deb)"
