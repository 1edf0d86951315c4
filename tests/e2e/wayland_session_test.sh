#!/usr/bin/env bash
# The program on a Wayland desktop: weston (its X11 back end, in the test's own virtual display)
# with XWayland, the program's X display, and the session's own SDL_VIDEODRIVER=wayland and
# WAYLAND_DISPLAY set as a Wayland session sets them. The dialog comes up and takes its keys, Run
# gives the window, which takes its keys, Escape ends it; a fullscreen run at the dialog's own
# depth is granted and the desktop has its mode again at the end. (weston's headless back end
# ends XWayland at the first pointer motion, so the X11 one runs inside Xvfb.)
# Usage: wayland_session_test.sh PROGRAM (runs on a private virtual display).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: wayland_session_test.sh PROGRAM}"
command -v weston >/dev/null && command -v Xwayland >/dev/null ||
  { echo "needs weston and xwayland (Debian packages weston, xwayland)"; exit 1; }
program_display 1280x1024x24 || exit 1

runtime=$(program_runtime_dir) || exit 1

program_helper env XDG_RUNTIME_DIR="$runtime" weston --backend=x11-backend.so --xwayland \
  --idle-time=0 --socket=wayland-test --width=1024 --height=768 \
  --log="$program_work/weston.log" >/dev/null 2>&1
# weston says which X display its XWayland listens on once it does.
xwayland=""
for _ in $(seq 200); do
  xwayland=$(sed -nE 's/.*xserver listening on display (:[0-9]+).*/\1/p' "$program_work/weston.log" 2>/dev/null)
  [ -n "$xwayland" ] && break
  kill -0 "$program_helper_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$xwayland" ] || { echo "weston started no XWayland"; cat "$program_work/weston.log"; exit 1; }
export DISPLAY=$xwayland XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-test
program_launcher=(env SDL_VIDEODRIVER=wayland)

running() {
  xrandr --current 2>/dev/null | sed -nE 's/.*current ([0-9]+) x ([0-9]+).*/\1x\2/p'
}
desktop=$(running)
[ -n "$desktop" ] || { echo "XWayland says no mode"; exit 1; }


case_name="the dialog, Run, keys and Escape"
if program_start && program_dialog && program_run && program_window; then
  program_keys Right Right Up 3 Left
  program_quit
  program_wait || check_fail "the program did not end after Escape"
  check_clean_end
  check_whole_run
else
  check_fail "the run did not reach its window"
  program_show_output
fi
program_kill

case_name="fullscreen at the dialog's 800x600 and 16 bits"
if program_start && program_dialog && program_run_fullscreen && program_window; then
  program_keys Right Up
  program_quit
  program_wait || check_fail "the program did not end after Escape"
  check_clean_end
  check_whole_run fullscreen
  [ "$(running)" = "$desktop" ] || check_fail "the desktop runs $(running), not $desktop"
else
  check_fail "the fullscreen run did not reach its window"
  program_show_output
fi
program_kill

check_end "Under weston with XWayland: the dialog, a window and a fullscreen run, the desktop's mode at the end."
