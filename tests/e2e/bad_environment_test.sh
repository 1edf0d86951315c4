#!/usr/bin/env bash
# The program where its surroundings fail it, never crashing or hanging (every run has a time
# limit; a crash is an exit status of 128 or more, or a sanitizer report):
# - a working directory that takes no files: read-only, or deleted under the program. It runs as
#   ever, and its log stays silent;
# - no fonts at all (a fontconfig setup that lists none): the dialog comes up with its text
#   undrawn, the labels can't be drawn, and the run goes on and ends cleanly;
# - no display (DISPLAY unset, or naming a display that is gone; or SDL told to use a video
#   driver that shows nothing): a clear message on the terminal, a prompt exit with
#   status 1, and the failure in red in the log;
# - no OpenGL driver where libGL looks for one: the context fails with its red line, the whole
#   shutdown is logged and the exit status is 1;
# - standard input, output and error closed: they are /dev/null in the program, never one of its
#   display connections, and the run is as ever;
# - a display that lacks the fullscreen resolution asked for (800x600 on a 24-bit or a 16-bit
#   display without that size): the red fall-back line, an ordinary window, the display's mode
#   untouched.
# Usage: bad_environment_test.sh PROGRAM (runs on private virtual displays).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: bad_environment_test.sh PROGRAM}" || exit 1
program_display 1280x1024x24 || exit 1


# drive [FULLSCREEN]: Run (or Fullscreen and Run) in the dialog, keys in the window, Escape.
drive() {
  if ! program_dialog; then
    check_fail "no start-up dialog"
    return 1
  fi
  if [ "${1:-}" = fullscreen ]; then program_run_fullscreen; else program_run; fi
  if ! program_window; then
    check_fail "no window"
    return 1
  fi
  program_keys Right Up 2 Left
  program_quit
  program_wait || check_fail "the program did not end after Escape"
}

windowed_run=("CCCCCC:Using OpenGL" "00FF00:OpenGL window created" "CCCCCC:Shutting Down..."
  "CCCCCC:Shutting Down Window" "00FF00:Released Rendering Context"
  "00FF00:Released Device Context" "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS"
  "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log")

# ---- a working directory that takes no files -------------------------------------------------

case_name="read-only working directory"
readonly_dir=$(mktemp -d "$program_work/read-only-XXXXXX")
chmod 555 "$readonly_dir"
chmod a+rx "$program_work"
if [ "$(id -u)" -eq 0 ]; then
  # Permissions do not bind root: the run is made as nobody.
  program_launcher=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
program_start "$readonly_dir" "$program_work/read-only.output.txt"
drive && check_clean_end
[ -z "$(ls -A "$readonly_dir")" ] || check_fail "files appeared: $(ls -A "$readonly_dir")"
program_launcher=()
program_kill

case_name="deleted working directory"
program_launcher=(bash -c 'rmdir -- "$PWD" && exec "$@"' deleted)
program_start "$(mktemp -d "$program_work/deleted-XXXXXX")" "$program_work/deleted.output.txt"
drive && check_clean_end
program_launcher=()
program_kill

# ---- no fonts --------------------------------------------------------------------------------

case_name="no fonts"
no_fonts="$program_work/no-fonts.conf"
printf '<?xml version="1.0"?>\n<fontconfig></fontconfig>\n' >"$no_fonts"
FONTCONFIG_FILE=$no_fonts program_start
if drive; then
  check_clean_end
  check_log "${windowed_run[@]}"
  grep -q "No font for the dialog's face" "$program_output" ||
    check_fail "the terminal does not say that the dialog's face has no font"
fi
program_kill

# ---- no display ------------------------------------------------------------------------------

# run_without_display COMMAND...: the program started (after COMMAND) with no way to reach a
# display it can show a dialog on; it must end at once with status 1, the terminal saying
# no_display_says.
no_display_says="No display available: "
run_without_display() {
  program_dir=$(mktemp -d "$program_work/run-XXXXXX")
  program_output="$program_dir.output.txt"
  (cd "$program_dir" && exec timeout -k 5 60 "$@" "$program_path") >"$program_output" 2>&1
  program_status=$?
  [ "$program_status" != 124 ] && [ "$program_status" != 137 ] || program_status=hung
  check_clean_end 1
  grep -qF "$no_display_says" "$program_output" ||
    check_fail "the terminal does not say that there is no display: $(cat "$program_output")"
  check_no_display_log
}

case_name="DISPLAY unset"
run_without_display env -u DISPLAY -u WAYLAND_DISPLAY

# gone_display: prints the name of a display that was there and is gone. Its number is far above
# the lowest free ones that Xvfb -displayfd hands out to the tests running beside this one, so that
# none of their displays takes it once it is gone.
gone_display() {
  local n pid _
  for n in $(shuf -i 3000-9999 -n 20); do
    setpriv --pdeathsig TERM Xvfb ":$n" -screen 0 320x200x24 -nolisten tcp >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 100); do
      [ -S "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$pid" 2>/dev/null || break # the number was taken: the server ended
      sleep 0.1
    done
    if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      wait "$pid" 2>/dev/null
      echo ":$n"
      return 0
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  return 1
}

case_name="DISPLAY names a display that is gone"
if gone=$(gone_display); then
  run_without_display env -u WAYLAND_DISPLAY DISPLAY="$gone"
else
  check_fail "no display could be started to be gone"
fi

# SDL's drivers that show nothing serve only the tests' own switch (CRS_ALLOW_HEADLESS_VIDEO=1).
for driver in dummy offscreen; do
  case_name="SDL_VIDEODRIVER=$driver"
  no_display_says="No display available: the \"$driver\" video driver (SDL_VIDEODRIVER) shows no windows"
  run_without_display env -u WAYLAND_DISPLAY -u CRS_ALLOW_HEADLESS_VIDEO SDL_VIDEODRIVER=$driver
done
no_display_says="No display available: "

# ---- no OpenGL driver ------------------------------------------------------------------------

# libGL finds no driver and falls back to indirect rendering, which the X server refuses with an
# X error: the context fails, and the layer's trace says why.
case_name="no OpenGL driver"
LIBGL_DRIVERS_PATH=/nonexistent CRS_TRACE=1 program_start
if program_dialog && program_run; then
  program_wait || check_fail "the program did not end after its failed start"
  check_clean_end 1
  check_log "CCCCCC:Using OpenGL" "FF0000:Failed to create rendering context" \
    "CCCCCC:Shutting Down Window" "00FF00:Released Device Context" "00FF00:Released HWND" \
    "00FF00:Unregistered WNDCLASS" "CCCCCC:Window Shutdown Complete" \
    "FF0000:Error creating OpenGL window" "CCCCCC:Shutting Down..." \
    "CCCCCC:Shutting Down Window" "00FF00:Released Device Context" "00FF00:Released HWND" \
    "FF0000:Could not unregister WNDCLASS" "CCCCCC:Window Shutdown Complete" \
    "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log"
  grep -q "^trace: wglCreateContext: " "$program_output" ||
    check_fail "the trace does not say why the context failed: $(cat "$program_output")"
else
  check_fail "no start-up dialog"
fi
program_kill

# ---- closed standard descriptors -------------------------------------------------------------

case_name="stdin, stdout and stderr closed"
program_launcher=(bash -c 'exec "$@" <&- >&- 2>&-' closed)
program_start
if program_dialog; then
  for fd in 0 1 2; do
    target=$(readlink "/proc/$program_pid/fd/$fd")
    [ "$target" = /dev/null ] || check_fail "descriptor $fd is ${target:-closed}, not /dev/null"
  done
  program_run
  if program_window; then
    program_keys Right Up
    program_quit
    program_wait || check_fail "the program did not end after Escape"
    check_clean_end
    check_log "${windowed_run[@]}"
  else
    check_fail "no window"
  fi
else
  check_fail "no start-up dialog"
fi
program_launcher=()
program_kill

# ---- a display without the fullscreen mode asked for ------------------------------------------

# refused_run: on a display without 800x600, Fullscreen at the dialog's 800x600 and 16 bpp is
# refused; the run goes on in a window and the display keeps its mode.
refused_run() {
  local before after
  before=$(xrandr --current 2>/dev/null | grep -o 'current [0-9]* x [0-9]*')
  program_start
  if program_dialog && program_run_fullscreen && program_window; then
    local info
    info=$(xwininfo -id "$program_window_id")
    grep -q "Map State: IsViewable" <<<"$info" || check_fail "the window is not shown"
    after=$(xrandr --current 2>/dev/null | grep -o 'current [0-9]* x [0-9]*')
    [ "$after" = "$before" ] || check_fail "the display changed mode: $before, then $after"
    program_keys Right
    program_quit
    program_wait || check_fail "the program did not end after Escape"
    check_clean_end
    check_log "CCCCCC:Using OpenGL" \
      "FF0000:Fullscreen mode (800x600x16) not supported, using windowed mode " \
      "${windowed_run[@]:1}"
  else
    check_fail "the run did not reach its window"
  fi
  program_kill
}

case_name="800x600 asked of a 24-bit display without that size"
refused_run

case_name="800x600 asked of a 16-bit display without that size"
program_stop_display
program_display 1280x1024x16 || exit 1
refused_run

check_end "Read-only and deleted working directories, no fonts, no display, no OpenGL driver," \
  "closed standard descriptors and refused fullscreen modes: every run went on or ended as it" \
  "should, without a crash or a hang."
