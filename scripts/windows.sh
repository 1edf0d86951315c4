#!/usr/bin/env bash
# Builds the program for 64-bit Windows with MinGW-w64 into build-windows/ (a Release build) and
# packs build-windows/catmull-rom-spline-VERSION-windows-x86_64.zip with the program and the README.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages $windows_packages
build_windows "$root/build-windows" -DCMAKE_BUILD_TYPE=Release
(cd "$root/build-windows" && cpack >/dev/null)
echo "The program: $root/build-windows/catmull-rom-spline.exe"
echo "The zip:     $(ls "$root"/build-windows/catmull-rom-spline-*-windows-x86_64.zip)"
