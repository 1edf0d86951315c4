#!/usr/bin/env bash
# The program at the desktop's scale, as a user starts it: on X11 the scale is Xft.dpi in the
# display's X resources (set with xrdb, as a desktop's settings set it). At each scale the start-up
# dialog has its size for that scale, takes its keys, and Run gives the OpenGL window at the pixel
# size the program asks for (800 x 600: a display mode's size, which no scale changes). Each row
# is one run on the test's own display. CRS_KEEP_SCALE_SCREENSHOTS=DIR keeps each row's dialog
# as a PNG.
# Usage: desktop_scale_test.sh PROGRAM (runs on a private virtual display).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: desktop_scale_test.sh PROGRAM}"
command -v xrdb >/dev/null || { echo "needs xrdb (Debian package x11-xserver-utils)"; exit 1; }
program_display 1280x1024x24 || exit 1
keep=${CRS_KEEP_SCALE_SCREENSHOTS:-}

# x11_size WINDOW: the X window's width and height.
x11_size() {
  xwininfo -id "$1" 2>/dev/null | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w "x" h}'
}

# x11_resources TEXT: the display's X resources become TEXT; none at all for "".
x11_resources() {
  if [ -z "$1" ]; then
    xrdb -remove
  else
    printf '%s\n' "$1" | xrdb -nocpp -load
  fi
}

# Rows: a name, the X resources, the dialog's outer size, the OpenGL window's size. The dialog's
# size follows its font's base units at that many dots per inch (7 x 13 at 96, 10 x 19 at 144,
# 13 x 24 at 192), in a modal frame of 3 pixels at 96.
x11_rows=(
  "x11-scale-1||214x264|800x600"
  "x11-scale-1.5|Xft.dpi: 144|308x388|800x600"
  "x11-scale-2|Xft.dpi: 192|399x489|800x600"
)

for row in "${x11_rows[@]}"; do
  IFS='|' read -r case_name resources dialog_size window_size <<<"$row"
  x11_resources "$resources"
  if program_start && program_dialog; then
    found=$(x11_size "$program_dialog_id")
    [ "$found" = "$dialog_size" ] || check_fail "the dialog is $found, not $dialog_size"
    [ -z "$keep" ] || xwd -id "$program_dialog_id" -silent |
      /usr/bin/convert xwd:- "png:$keep/$case_name.png"
    if program_run && program_window; then
      found=$(x11_size "$program_window_id")
      [ "$found" = "$window_size" ] || check_fail "the window is $found, not $window_size"
      program_drawn || check_fail "no frame drawn"
      program_quit
      program_wait || check_fail "the program did not end after Escape"
      check_clean_end
      check_whole_run
    else
      check_fail "Run gave no window"
      program_show_output
    fi
  else
    check_fail "no dialog"
    program_show_output
  fi
  program_kill
done
x11_resources ""

check_end "The dialog at each scale of the desktop, the window at its pixel size."
