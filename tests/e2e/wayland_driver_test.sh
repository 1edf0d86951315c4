#!/usr/bin/env bash
# SDL_VIDEODRIVER, kept for other SDL programs, chooses nothing: with CRS_VIDEO=x11 the program
# asks SDL for its X11 driver whatever SDL_VIDEODRIVER says, and makes no Wayland connection at all
# (SDL's library links libwayland, so only a connection tells): WAYLAND_DISPLAY names a socket of
# the test's own that counts who connects. With an X display the run is as ever; without one the
# program says in one line what to do, logs the failed start and exits 1, every run within a time
# limit. A compositor that accepts the connection and never answers is no compositor: the
# program asks it once, and after its time limit runs on X11.
# Usage: wayland_driver_test.sh PROGRAM (runs on a private virtual display).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: wayland_driver_test.sh PROGRAM}"
program_display 1280x1024x24 || exit 1

runtime=$(program_runtime_dir) || exit 1

# listen: a socket at $runtime/wayland-test that counts its connections.
listen() {
  rm -f "$runtime/count"
  program_helper python3 "$CRS_SOURCE_DIR/tests/support/socket_listener.py" \
    "$runtime/wayland-test" "$runtime/count"
  local i
  for i in $(seq 100); do
    [ -s "$runtime/count" ] && return 0
    sleep 0.05
  done
  echo "the listener did not start" >&2
  return 1
}

# check_no_wayland_client: after the run, nobody connected to the socket.
check_no_wayland_client() {
  program_stop_helper
  [ "$(cat "$runtime/count" 2>/dev/null)" = 0 ] ||
    check_fail "$(cat "$runtime/count" 2>/dev/null) connection(s) to the Wayland socket"
}

export XDG_RUNTIME_DIR=$runtime
said="No display available: CRS_VIDEO=x11 asks for an X display, and none could be opened (DISPLAY unset): on a Wayland desktop, enable XWayland (Debian package xwayland) and set DISPLAY"

# Without an X display: at once, one line, the failed start in the log, status 1.
while IFS='|' read -r name driver; do
  case_name=$name
  listen || exit 1
  program_dir=$(mktemp -d "$program_work/run-XXXXXX")
  program_output="$program_dir.output.txt"
  (cd "$program_dir" && exec env -u DISPLAY WAYLAND_DISPLAY=wayland-test CRS_VIDEO=x11 \
    ${driver:+SDL_VIDEODRIVER=$driver} timeout -k 5 20 "$program_path") >"$program_output" 2>&1
  program_status=$?
  [ "$program_status" != 124 ] && [ "$program_status" != 137 ] || program_status=hung
  check_clean_end 1
  [ "$(cat "$program_output")" = "$said" ] ||
    check_fail "the terminal does not say only what to do: $(cat "$program_output")"
  check_no_display_log
  check_no_wayland_client
done <<'EOF'
SDL_VIDEODRIVER=wayland, no DISPLAY|wayland
WAYLAND_DISPLAY alone|
SDL_VIDEODRIVER=wayland,x11, no DISPLAY|wayland,x11
EOF

# With an X display: the dialog, Run, keys and Escape, whatever driver was named.
for driver in wayland nonsense; do
  case_name="SDL_VIDEODRIVER=$driver with an X display"
  listen || exit 1
  program_launcher=(env WAYLAND_DISPLAY=wayland-test CRS_VIDEO=x11 SDL_VIDEODRIVER=$driver)
  program_start
  if program_dialog; then
    if program_run && program_window; then
      program_keys Right Up
      program_quit
      program_wait || check_fail "the program did not end after Escape"
      check_clean_end
      check_log "CCCCCC:Using OpenGL" "00FF00:OpenGL window created" \
        "CCCCCC:Shutting Down..." "CCCCCC:Shutting Down Window" \
        "00FF00:Released Rendering Context" "00FF00:Released Device Context" \
        "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS" "CCCCCC:Window Shutdown Complete" \
        "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log"
    else
      check_fail "no window after Run"
    fi
  else
    check_fail "no start-up dialog"
    program_show_output
  fi
  program_kill
  program_launcher=()
  check_no_wayland_client
done

# A compositor that never answers: one connection, and the run on X11 once the wait is over.
case_name="a silent compositor at WAYLAND_DISPLAY"
listen || exit 1
program_launcher=(env -u CRS_VIDEO WAYLAND_DISPLAY=wayland-test)
program_limit=40
program_start
if program_dialog; then
  program_dialog_keys Escape
  program_wait || check_fail "the program did not end after Escape"
  check_clean_end 0
else
  check_fail "no start-up dialog on X11"
  program_show_output
fi
program_kill
program_stop_helper
[ "$(cat "$runtime/count" 2>/dev/null)" = 1 ] ||
  check_fail "$(cat "$runtime/count" 2>/dev/null) connection(s) to the silent socket, not 1"

check_end "CRS_VIDEO=x11: X11 whatever SDL_VIDEODRIVER says and no Wayland client, one clear line and status 1 without a display; a silent compositor: X11 after its wait."
