#!/usr/bin/env bash
# Makes the Debian package: a Release build without sanitizers, tests or benchmarks, with the
# compile and link flags Debian builds its packages with, into build-release/ (or the folder
# CRS_PACKAGE_BUILD names), then `cpack -G DEB` there, which installs the program stripped.
# Prints the package's path; install it with
#   sudo apt-get install ./build-release/catmull-rom-spline_*.deb
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages $build_packages $package_packages
build_dir=${CRS_PACKAGE_BUILD:-$root/build-release}

# dpkg-buildflags with every hardening feature: _FORTIFY_SOURCE, the stack protector, format
# checks, relro and bind-now, PIE. Given on every configure, so that an older build folder takes
# them too; CMake has no CPPFLAGS, so the preprocessor's go with the compilers'. Asked in the
# source folder, which the flags map to "." in the debugging information.
flags=$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)
eval "$flags"
build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCRS_SANITIZE=OFF -DBUILD_TESTING=OFF \
  -DCRS_BENCH=OFF -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
cd "$build_dir"
rm -f catmull-rom-spline_*.deb
cpack -G DEB >/dev/null  # its progress; warnings and errors stay on stderr
echo "Package: $(ls "$build_dir"/catmull-rom-spline_*.deb)"
