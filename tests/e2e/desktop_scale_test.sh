#!/usr/bin/env bash
# The program at the desktop's scale, as a user starts it. On X11 the scale is Xft.dpi in the
# display's X resources (set with xrdb, as a desktop's settings set it): at each scale the start-up
# dialog has its size in pixels for that scale, takes its keys, and Run gives the OpenGL window at
# the pixel size the program asks for (800 x 600: a display mode's size, which no scale changes).
# On Wayland (a headless sway of the test's own) the scale is the output's: the dialog keeps its
# size in the desktop's units and its buffer has the output's scale, so at 2 it covers twice as
# many pixels each way, drawn crisp (finer than the units); the OpenGL window is sized in units
# and its picture is the compositor's scaling of a buffer in units (each unit a square of pixels).
# Each row is one run. CRS_KEEP_SCALE_SCREENSHOTS=DIR keeps each row's pictures as PNGs.
# Usage: desktop_scale_test.sh PROGRAM (runs on a private virtual display).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/sway.sh"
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

# ---- Wayland ----------------------------------------------------------------------------------

# blocks PNG X Y WIDTH HEIGHT SCALE: of the SCALE x SCALE squares of pixels that tile the
# rectangle, how many are not of one colour (a picture drawn in units of SCALE pixels has none).
blocks() {
  /usr/bin/convert "$1" -depth 8 rgb:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
x0, y0, w, h, k, width = (int(v) for v in sys.argv[1:7])
mixed = 0
for by in range(y0, y0 + h - k + 1, k):
    for bx in range(x0, x0 + w - k + 1, k):
        first = data[3 * (by * width + bx):3 * (by * width + bx) + 3]
        if any(data[3 * ((by + j) * width + bx + i):3 * ((by + j) * width + bx + i) + 3] != first
               for j in range(k) for i in range(k)):
            mixed += 1
print(mixed)' "$2" "$3" "$4" "$5" "$6" 1280
}

# pixel PNG X Y: the colour of one pixel, as RRGGBB.
pixel() {
  /usr/bin/convert "$1" -crop "1x1+$2+$3" -depth 8 rgb:- | od -An -tx1 | tr -d ' \n' |
    tr a-f A-F
}

# Rows: a name, the output's scale, the dialog's size in units.
wayland_rows=(
  "wayland-scale-1|1|214x264"
  "wayland-scale-2|2|214x264"
)
unset DISPLAY
for row in "${wayland_rows[@]}"; do
  IFS='|' read -r case_name scale dialog_size <<<"$row"
  sway_start 1280x1024 "$scale" "output HEADLESS-1 scale_filter nearest" || {
    check_fail "sway did not start"
    continue
  }
  shot="$program_work/$case_name"
  if program_start && sway_dialog; then
    line=$(sway_view_line catmull-rom-spline)
    found="$(sway_field "$line" 7)x$(sway_field "$line" 8)"
    [ "$found" = "$dialog_size" ] || check_fail "the dialog is $found units, not $dialog_size"
    # Its frame's outer line on the screen: at its left and right ends, scale times its units.
    x=$(($(sway_field "$line" 9) * scale)) y=$(($(sway_field "$line" 10) * scale))
    w=$(($(sway_field "$line" 7) * scale)) h=$(($(sway_field "$line" 8) * scale))
    program_until "the dialog was drawn" \
      eval 'sway_screenshot "$shot-dialog.png" && [ "$(pixel "$shot-dialog.png" $x $((y + h / 2)))" = 646464 ]' ||
      check_fail "no dialog frame at $x,$((y + h / 2))"
    [ "$(pixel "$shot-dialog.png" $((x + w - 1)) $((y + h / 2)))" = 646464 ] ||
      check_fail "the dialog does not end $w pixels right of $x"
    [ "$(pixel "$shot-dialog.png" $((x + w)) $((y + h / 2)))" != 646464 ] ||
      check_fail "the dialog runs past $w pixels"
    if [ "$scale" -gt 1 ]; then
      mixed=$(blocks "$shot-dialog.png" "$x" "$y" "$w" "$h" "$scale")
      [ "${mixed:-0}" -gt 100 ] ||
        check_fail "the dialog is drawn in units ($mixed squares of $scale pixels not of one colour), not at the output's scale"
    fi
    # The keyboard on the scaled dialog: Tab to Run, Tab to the checked 800x600, Down checks
    # 1024x768, which is drawn checked at its place in units times the scale (the radio buttons'
    # boxes at 10 dialog units in, at 74 and 88 down: 21 and 123, 146 units from the window's
    # corner, 24 units tall, the 13-pixel box centred in them); Enter presses Run.
    x=$(sway_field "$line" 9) y=$(sway_field "$line" 10) box=$((13 * scale))
    dot_x=$((scale * (x + 21) + box / 2))
    dot_800=$((scale * (y + 123) + (24 * scale - box) / 2 + box / 2))
    dot_1024=$((scale * (y + 146) + (24 * scale - box) / 2 + box / 2))
    sway_keys Tab Tab Down
    program_until "1024x768 was drawn checked" eval \
      'sway_screenshot "$shot-keys.png" && [ "$(pixel "$shot-keys.png" $dot_x $dot_1024)" = 202020 ]' ||
      check_fail "1024x768 is not drawn checked at $dot_x,$dot_1024"
    [ "$(pixel "$shot-keys.png" $dot_x $dot_800)" = FFFFFF ] ||
      check_fail "800x600 is still drawn checked at $dot_x,$dot_800"
    if sway_keys Return && sway_window && sway_drawn; then
      line=$(sway_view_line "Catmull-Rom Spline")
      sway_screenshot "$shot-window.png" || check_fail "no screenshot"
      x=$(($(sway_field "$line" 9) * scale)) y=$(($(sway_field "$line" 10) * scale))
      w=$(($(sway_field "$line" 7) * scale)) h=$(($(sway_field "$line" 8) * scale))
      if [ "$scale" -gt 1 ]; then
        mixed=$(blocks "$shot-window.png" "$x" "$y" "$w" "$h" "$scale")
        [ "$mixed" = 0 ] ||
          check_fail "the OpenGL window's picture is not in units of $scale pixels ($mixed squares mixed)"
      fi
      sway_keys Escape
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
  [ -z "$keep" ] || cp "$shot"-*.png "$keep/" 2>/dev/null
  sway_stop
done

check_end "The dialog at each scale of the desktop, the window at its pixel size on X11 and in units on Wayland."
