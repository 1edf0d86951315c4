#!/usr/bin/env bash
# Installs what the tests need, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs every test, one per CPU at a time; each display test starts a virtual display of its own
# (tests/CMakeLists.txt says which tests do). Arguments go to CTest, e.g. -L unit or -R Dialog.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages $build_packages $run_packages $test_packages $windows_packages $wine_packages \
  $clang_windows_packages
# The same program built for Windows, which the tests run under Wine beside this build; and once
# more with Clang, llvm-rc and lld, which must build it too (a few seconds).
build_windows "$root/build-test/windows" -DCMAKE_BUILD_TYPE=RelWithDebInfo
build "$root/build-test/windows-clang" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release
build "$root/build-test" -DCRS_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DCRS_BENCH=OFF -DCRS_WINDOWS_PROGRAM="$root/build-test/windows/catmull-rom-spline.exe"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# No test reaches the desktop the command was started from.
unset DISPLAY WAYLAND_DISPLAY
cd "$root/build-test"
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
