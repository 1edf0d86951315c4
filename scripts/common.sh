# Shared by run.sh, test.sh, bench.sh and package.sh: package checks and the build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build_packages="cmake make g++ libsdl2-dev libx11-dev libxrandr-dev libgl-dev libgl1-mesa-dev
  libglu1-mesa-dev libegl-dev libwayland-dev libfreetype-dev libfontconfig-dev
  binutils-mingw-w64-x86-64 librsvg2-bin python3"
run_packages="fonts-liberation fonts-dejavu-core libgl1-mesa-dri libdecor-0-plugin-1-cairo"
test_packages="libgtest-dev googletest python3 xvfb xdotool x11-utils x11-xserver-utils x11-apps
  imagemagick chromium openbox fluxbox icewm weston xwayland sway wtype grim fonts-noto-core
  desktop-file-utils dpkg-dev file lintian appstream"
bench_packages="libbenchmark-dev python3 freeglut3-dev"
package_packages="dpkg-dev file"
# The program built for Windows, and Wine to run it beside the Linux build in the tests.
windows_packages="cmake g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 librsvg2-bin python3"
wine_packages="wine64 fontconfig unzip"
# The same Windows build with the platform's kind of compilers: Clang, llvm-rc (rc.exe's options)
# and lld.
clang_windows_packages="clang llvm lld"
headless_packages="xvfb xdotool x11-utils x11-apps imagemagick"

# ensure_packages PKG...: installs what is missing (as root), or says what to install and stops.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another package manager may hold the lock (unattended upgrades right after boot): wait for
    # it, up to ten minutes, and show the progress, since a first install takes a while.
    apt-get -o DPkg::Lock::Timeout=600 update
    apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
  else
    echo "Missing Debian packages. Install them with:"
    echo "  sudo apt-get install ${missing[*]}"
    exit 1
  fi
}

# build DIR [CMAKE ARGS...]: configures and builds the project into DIR.
build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  # The progress lines are left out; a failed build still fails the pipeline (pipefail).
  cmake --build "$dir" -j "$(nproc)" -- --no-print-directory | { grep -vE '^\[ *[0-9]+%\]' || true; }
}

# build_windows DIR [CMAKE ARGS...]: builds the program for Windows with MinGW-w64 into DIR.
build_windows() {
  local dir=$1
  shift
  build "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "$@"
}

# start_xvfb [SCREEN]: starts a private virtual display and exports DISPLAY; xvfb_pid holds its
# process id so that stop_xvfb ends exactly that process.
xvfb_pid=""
start_xvfb() {
  local screen=${1:-1280x1024x24} fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  unset WAYLAND_DISPLAY
}
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
