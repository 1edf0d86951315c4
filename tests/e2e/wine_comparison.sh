#!/usr/bin/env bash
# Wine as a second judge of the layer. The Linux build (the program on platform/) and the Windows
# build (the same source against the system's <windows.h>, run by Wine, an independent
# implementation of Win32) are taken through the same scripted runs side by side, on one
# private display (Xvfb -displayfd) under a window manager (openbox), and compared: the exit
# status, log.html byte for byte (time stamps masked), the dialog's banner and the scene's pixels
# (the curve, the points and, the fonts being the same faces, the labels), and the dialog as each
# build holds it: every control's text, place and style, and after every key of a walk through
# it the focus, the checked buttons and the tab stops, row by row (tests/tools/dialog_probe.cpp,
# built for each system, runs the program's own template and dialog procedure). The command line
# (--help, --version, a wrong argument) and the Windows build's own log rules (its checks, and the
# log in the user's folder when the working folder takes none) are checked too.
#
# Every difference is either a fault of the layer, fixed there, or one of Wine's, listed with its
# reason in the one table of expected differences below. A difference not in the table fails the
# test, and so does a row of the table that no longer shows.
#
# Usage: wine_comparison.sh LINUX_PROGRAM WINDOWS_PROGRAM WINE_PREFIX LINUX_DIALOG_PROBE
# CRS_KEEP_WINE_RESULTS=DIR keeps every run's log, pictures and differences in DIR.
# The Wine prefix is made there on the first run (wineboot, no network) and kept; its font
# replacements are written on every run. Wine's own processes are ended with `wineserver -k` for
# that prefix only; the display and the window manager by their process ids.
set -uo pipefail

linux_program=$(realpath "${1:?usage: wine_comparison.sh LINUX_PROGRAM WINDOWS_PROGRAM PREFIX}")
windows_program=$(realpath "${2:?usage: wine_comparison.sh LINUX_PROGRAM WINDOWS_PROGRAM PREFIX}")
prefix=$(realpath -m "${3:?usage: wine_comparison.sh LINUX_PROGRAM WINDOWS_PROGRAM PREFIX PROBE}")
linux_probe=$(realpath "${4:?usage: wine_comparison.sh LINUX_PROGRAM WINDOWS_PROGRAM PREFIX PROBE}")
windows_probe="$(dirname "$windows_program")/dialog_probe.exe"
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
for tool in "$wine" "$wineserver"; do
  [ -x "$tool" ] || { echo "FAIL: $tool is missing (Debian package wine64)"; exit 1; }
done
[ -f "$windows_program" ] || { echo "FAIL: no Windows build at $windows_program"; exit 1; }

# ---- the expected differences ----------------------------------------------------------------
# One row a difference: KEY | what Wine shows, as the check measures it | why, from Windows'
# documented behaviour. A check whose two builds disagree looks its key up here.
expected_differences=(
  # The outer size of a window with a frame and a caption includes them; the client area is
  # what remains inside. On Windows the system draws that frame itself, and so does Wine:
  # it subtracts its own non-client metrics at 96 dpi (a 4-pixel sizing frame on every side, a
  # 19-pixel caption and its border: 8 x 27 pixels) from the outer size whether or not a window
  # manager is there, and a manager then puts its own frame around that client area, so the
  # window on the screen is larger than asked. The layer draws no frame: the frame is the
  # window manager's, and the layer subtracts exactly the frame the manager draws
  # (_NET_FRAME_EXTENTS; none without a manager), so the window on the screen has the outer size
  # the program asked for. Both follow the Windows rule; they differ in who draws the frame.
  "window-frame|8x27|Wine subtracts its own frame and caption metrics from the outer size; the layer subtracts the frame the window manager draws (none without one)"
  # wglUseFontBitmapsA gives every code's list one glBitmap with the glyph's black box, its
  # origin and the advance to the next glyph; only a code with no glyph gets an empty list. The
  # space has a glyph, an empty black box with the face's advance, so text moves on by one cell
  # at each space. Under Wine on this machine the space does not advance: its labels read
  # "CP0:(10.00,10.00)" where the layer's read "CP 0 : (10.00, 10.00)". The cause is this Mesa
  # (22.3, llvmpipe), not Wine's rule: a list holding a glBitmap with no image fails to compile
  # (GL_OUT_OF_MEMORY) and is left empty, so the space's list, a 0 x 0 bitmap with no image and
  # the advance, loses its advance. The layer's space is a 0 x 0 bitmap with an image, which this
  # Mesa keeps (docs/benchmarks.md). Checked exactly: the layer's labels with the cells of the four
  # spaces of "CP %i : (%2.2f, %2.2f)" cut out are Wine's labels, pixel for pixel, and the rest of
  # the scene (the curve, the points) is the same.
  "space-advance|2 4 6 14 of 21|this Mesa drops a glyph list whose glBitmap has no image (GL_OUT_OF_MEMORY while compiling), and the space's list under Wine is such a list; the layer's space has an image and keeps its advance"
  # A window asked larger than the screen (a fullscreen mode the display lacks, falling back to a
  # window of that size): on Windows such a window is held to the maximum tracking size, the
  # screen plus the window's frame, so its client area is at most the screen, and the frame
  # reaches past the screen's edges. The layer does that: the client area is the screen and the
  # manager's frame lies beyond it. Wine's window comes out smaller: with the manager's frame it
  # fits the screen exactly (1278 x 997 inside openbox's 2 x 27).
  "large-window|client area with the manager's frame = the screen|the layer holds the client area to the screen, as the maximum tracking size does; Wine's window is made to fit the screen with the manager's frame"
)

expected_reason() {
  local row
  for row in "${expected_differences[@]}"; do
    [ "${row%%|*}" = "$1" ] && { echo "${row#*|}"; return 0; }
  done
  return 1
}

# differ WHAT: a difference (or a failure) in the case named by case_name.
case_name=""
differences=0
seen_expected=()
differ() {
  echo "FAIL [$case_name]: $*"
  differences=$((differences + 1))
}

# ---- the display, the window manager, the prefix ---------------------------------------------
openbox_pid=""
comparison_cleanup() {
  program_kill KILL
  if [ -d "$prefix" ]; then WINEPREFIX=$prefix timeout 30 "$wineserver" -k 2>/dev/null; fi
  if [ -n "$openbox_pid" ]; then
    kill "$openbox_pid" 2>/dev/null
    wait "$openbox_pid" 2>/dev/null
  fi
  program_cleanup
}

program_setup "$linux_program" || exit 1
trap comparison_cleanup EXIT
program_limit=60
program_display 1280x1024x24 || exit 1
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
# Wine keeps its user's folders under the prefix and links them to the home folder.
export HOME=${HOME:-$program_work}
# No Mono, no Gecko: nothing is fetched, no installer asks.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
results="$program_work/results"
mkdir -p "$results"

# wait_for WHAT SECONDS COMMAND...: runs COMMAND until it succeeds, at most SECONDS.
wait_for() {
  local what=$1 deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    [ $SECONDS -lt $deadline ] || { echo "not within the limit: $what" >&2; return 1; }
    sleep 0.1
  done
}

# The prefix is made once, under this test's own display, and marked ready only when whole.
if [ ! -f "$prefix/.ready" ]; then
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  if ! timeout 300 "$wine" wineboot -i >"$program_work/wineboot.txt" 2>&1 ||
    ! timeout 120 "$wineserver" -w; then
    echo "FAIL: the Wine prefix could not be made:"
    cat "$program_work/wineboot.txt"
    exit 1
  fi
  touch "$prefix/.ready"
fi

# The two faces the program names, replaced by the faces the layer's font mapper gives for them,
# so that both builds draw the same glyphs: fontconfig's match for Courier New, and for Verdana
# the layer's stand-in chosen for its widths (kStandIns in platform/fonts/fontconfig_match.cpp), which
# fontconfig's first rank need not be.
face_of() { fc-match -f '%{family[0]}' "$1"; }
{
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
  printf '"Courier New"="%s"\r\n"Verdana"="%s"\r\n' "$(face_of 'Courier New')" "$(face_of 'DejaVu Sans')"
} >"$program_work/fonts.reg"
# Wine's drive Z: is the root of the file system.
if ! timeout 120 "$wine" regedit /S "Z:${program_work//\//\\}\\fonts.reg" >/dev/null 2>&1; then
  echo "FAIL: the font replacements could not be written"
  exit 1
fi

# The log's file rules on Windows, the Windows build's own checks run by Wine.
log_checks="$(dirname "$windows_program")/log_file_checks.exe"
case_name=log-rules
if [ ! -f "$log_checks" ]; then
  differ "no log_file_checks.exe beside the Windows build"
else
  mkdir -p "$program_work/log-checks/linked"
  # A symbolic link of the file system at the log's name, for the checks to replace.
  printf "someone's file\r\n" >"$program_work/log-checks/linked/target.html"
  ln -sfn target.html "$program_work/log-checks/linked/log.html"
  (cd "$program_work/log-checks" && timeout 120 "$wine" "$log_checks") >"$program_work/log-checks.txt" 2>&1 ||
    { differ "the log's file rules on Windows:"; cat "$program_work/log-checks.txt"; }
  [ "$(cat "$program_work/log-checks/linked/target.html")" = "someone's file"$'\r' ] ||
    differ "the target of the link at log.html was changed"
  [ -f "$program_work/log-checks/linked/log.html" ] && [ ! -L "$program_work/log-checks/linked/log.html" ] ||
    differ "the link at log.html was not replaced by a file"
fi

# The zip of the Windows build holds the program, a README for Windows (CR LF) and the licence.
case_name=windows-zip
windows_build=$(dirname "$windows_program")
if [ -f "$windows_build/CPackConfig.cmake" ]; then
  (cd "$windows_build" && timeout 120 cpack -B "$program_work/zip" >"$program_work/cpack.txt" 2>&1) ||
    { differ "cpack failed:"; cat "$program_work/cpack.txt"; }
  zip=$(ls "$program_work"/zip/catmull-rom-spline-*-windows-x86_64.zip 2>/dev/null | head -1)
  listing=$(unzip -Z1 "$zip" 2>/dev/null | sed 's#^[^/]*/##' | sort | tr '\n' ' ')
  [ "$listing" = "LICENSE.txt README.txt catmull-rom-spline.exe " ] ||
    differ "the zip holds: ${listing:-nothing}"
  unzip -p "$zip" '*/README.txt' 2>/dev/null | grep -q 'LOCALAPPDATA.*log\.html.*'$'\r''$' ||
    differ "the zip's README does not say where the log goes, in CR LF lines"
else
  differ "no CPack configuration beside the Windows build"
fi

start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  openbox_pid=$!
  wait_for "openbox manages the screen" 30 \
    bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
}

# ---- driving one build -----------------------------------------------------------------------
# start BUILD: the build's program in a fresh directory of this case.
build=""
start() {
  build=$1
  local dir="$results/$case_name/$build"
  mkdir -p "$dir"
  # A run in a folder where an earlier run of the same build left its log.
  [ -z "${earlier_run:-}" ] || cp "$results/$earlier_run/$build/log.html" "$dir/log.html"
  if [ "$build" = wine ]; then
    program_launcher=("$wine")
    program_path=$windows_program
  else
    program_launcher=()
    program_path=$linux_program
  fi
  program_start "$dir"
}

# dialog: waits for the start-up dialog to take input. Every window of the layer's has the class
# "catmull-rom-spline"; Wine names every window of a program after the executable.
dialog() {
  if [ "$build" = wine ]; then
    program_dialog_id=$(program_find "start-up dialog" --classname '^catmull-rom-spline\.exe$')
  else
    program_dialog_id=$(program_find "start-up dialog" --classname '^catmull-rom-spline$')
  fi
  [ -n "$program_dialog_id" ] && program_input_ready "$program_dialog_id"
}

window() {
  program_window_id=$(program_find window --name '^Catmull-Rom Spline$') &&
    program_input_ready "$program_window_id"
}

# geometry WINDOW: "X Y WIDTH HEIGHT" of an X window, on the screen.
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /^  Width/ {w=$2} /^  Height/ {h=$2} END {print x, y, w, h}'
}

# capture WINDOW FILE: the window's pixels as the screen shows them, into FILE (PNG).
capture() {
  local x y w h
  read -r x y w h < <(geometry "$1")
  [ -n "$h" ] || return 1
  xwd -silent -root 2>/dev/null | /usr/bin/convert xwd:- -crop "${w}x${h}+${x}+${y}" +repage \
    "png:$2" 2>/dev/null
}

# same_pixels A B: the two pictures have the same size and pixels.
same_pixels() {
  [ "$(/usr/bin/identify -format '%wx%h' "$1" 2>/dev/null)" = \
    "$(/usr/bin/identify -format '%wx%h' "$2" 2>/dev/null)" ] &&
    [ "$(/usr/bin/compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
}

# settled_scene FILE [WIDTH HEIGHT]: waits until the program's window has that size (when given),
# shows the curve's red and looks the same in two captures running; FILE is the last.
scene_shows() {
  local file=$1 want=${2:-}
  if [ -n "$want" ]; then
    local x y w h
    read -r x y w h < <(geometry "$program_window_id")
    [ "${w}x${h}" = "$want" ] || return 1
  fi
  capture "$program_window_id" "$file.next" || return 1
  [ "$(/usr/bin/convert "$file.next" -fill black +opaque '#FF0000' -format '%[fx:maxima.r]' \
    info: 2>/dev/null)" = 1 ] || return 1
  if [ -f "$file" ] && same_pixels "$file" "$file.next"; then
    rm -f "$file.next"
    return 0
  fi
  mv "$file.next" "$file"
  return 1
}
settled_scene() {
  rm -f "$1"
  program_until "the scene settled" scene_shows "$@"
}

# client_size: the program window's client area, as the X window holding it is sized.
client_size() {
  local x y w h
  read -r x y w h < <(geometry "$program_window_id")
  echo "${w}x${h}"
}

# frame_of_manager: the frame the window manager draws around the program's window, "WxH" in all.
frame_of_manager() {
  local extents
  extents=$(xprop -id "$program_window_id" _NET_FRAME_EXTENTS 2>/dev/null |
    sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')
  [ -n "$extents" ] || extents="0 0 0 0"
  set -- $extents
  echo "$(($1 + $2))x$(($3 + $4))"
}

# finish: waits for the program's end and keeps its status and masked log.
finish() {
  program_wait || true
  local dir="$results/$case_name/$build"
  echo "$program_status" >"$dir/status"
  if program_sanitizer_report "$program_output" >/dev/null; then
    differ "$build: a sanitizer report:"
    program_sanitizer_report "$program_output" | head -5
  fi
  sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{4}#MM/DD/YYYY#g; s#[0-9]{2}:[0-9]{2}:[0-9]{2}#HH:MM:SS#g' \
    "$dir/log.html" >"$dir/log.masked" 2>/dev/null || : >"$dir/log.masked"
}

# ---- comparing -------------------------------------------------------------------------------

# compare_runs: the exit statuses and the logs of the case's two runs.
compare_runs() {
  local linux="$results/$case_name/linux" wine="$results/$case_name/wine"
  local a b
  a=$(cat "$linux/status" 2>/dev/null) b=$(cat "$wine/status" 2>/dev/null)
  [ "$a" = "$b" ] || differ "exit status: layer $a, Wine $b"
  [ "$a" = "${expected_status:-0}" ] || differ "exit status $a, expected ${expected_status:-0}"
  if [ ! -s "$linux/log.masked" ]; then
    differ "the layer's run left no log"
  elif ! cmp -s "$linux/log.masked" "$wine/log.masked"; then
    differ "the logs differ (layer <, Wine >):"
    diff "$linux/log.masked" "$wine/log.masked" | head -20
  fi
}

# compare_pictures WHAT: the case's two pictures WHAT.png.
compare_pictures() {
  local linux="$results/$case_name/linux/$1.png" wine="$results/$case_name/wine/$1.png"
  if [ ! -f "$linux" ] || [ ! -f "$wine" ]; then
    differ "$1: no picture from $([ -f "$linux" ] && echo Wine || echo the layer)"
  elif ! same_pixels "$linux" "$wine"; then
    local count
    count=$(/usr/bin/compare -metric AE "$linux" "$wine" "$results/$case_name/$1-difference.png" 2>&1)
    differ "$1: $count pixels differ ($(/usr/bin/identify -format '%wx%h' "$linux") and" \
      "$(/usr/bin/identify -format '%wx%h' "$wine")); see $results/$case_name/$1-difference.png"
  fi
}

# first_label_width PICTURE: how wide the first line of labels is (the top left of the scene).
first_label_width() {
  local box top
  box=$(/usr/bin/convert "$1" -crop 240x100000+0+0 +repage -fill black -opaque '#FF0000' \
    -format '%@' info:)
  top=${box##*+}
  /usr/bin/convert "$1" -crop "240x8+0+$top" +repage -fill black -opaque '#FF0000' \
    -format '%@' info: | sed 's/x.*//'
}

# compare_scenes: the case's two scene.png, equal, or equal but for the labels' spaces
# (space-advance): the layer's labels with their space cells cut out are Wine's labels, and the
# rest of the picture is the same.
compare_scenes() {
  local dir="$results/$case_name" linux="$results/$case_name/linux/scene.png"
  local wine="$results/$case_name/wine/scene.png"
  if [ ! -f "$linux" ] || [ ! -f "$wine" ] || same_pixels "$linux" "$wine"; then
    compare_pictures scene
    return
  fi
  local row spaces cells w_layer w_wine h
  row=$(expected_reason space-advance | cut -d"|" -f1)
  spaces=${row% of *} cells=${row#* of }
  set -- $spaces
  local count=$#
  # The first label line's width in each picture: eight rows from the top of its glyphs,
  # which the points stand well below.
  w_layer=$(first_label_width "$linux") w_wine=$(first_label_width "$wine")
  h=$(/usr/bin/identify -format '%h' "$linux")
  local advance=$(((w_layer - w_wine) / count))
  if [ "$advance" -le 0 ] || [ $((advance * count)) -ne $((w_layer - w_wine)) ]; then
    compare_pictures scene
    return
  fi
  local cell pieces=()
  for cell in $(seq 0 $((cells - 1))); do
    [[ " $spaces " == *" $cell "* ]] && continue
    pieces+=("(" "$linux" -crop "${advance}x${h}+$((advance * cell))+0" +repage ")")
  done
  /usr/bin/convert "${pieces[@]}" +append "$dir/labels-layer-without-spaces.png"
  /usr/bin/convert "$wine" -crop "$((advance * (cells - count)))x${h}+0+0" +repage \
    "$dir/labels-wine.png"
  local block=$((advance * cells - 1)) b
  for b in linux wine; do
    /usr/bin/convert "$dir/$b/scene.png" -fill black -draw "rectangle 0,0 $block,$((h - 1))" \
      "$dir/$b/rest.png"
  done
  if same_pixels "$dir/labels-layer-without-spaces.png" "$dir/labels-wine.png" &&
    same_pixels "$dir/linux/rest.png" "$dir/wine/rest.png"; then
    seen_expected+=(space-advance)
  else
    compare_pictures scene
  fi
}

# check_window_frame ASKED: both builds' windows have the outer size the program asked for once
# each build's frame is added to its client area: the manager's for the layer, the table's for
# Wine (window-frame). A build whose client area is the whole outer size shows no frame.
check_window_frame() {
  local asked=$1 build_name client frame wine_frame
  wine_frame=$(expected_reason window-frame | cut -d'|' -f1)
  for build_name in linux wine; do
    if ! read -r client frame <"$results/$case_name/$build_name/window"; then
      differ "$build_name: no window was measured"
      return
    fi
    [ "$build_name" = wine ] && frame=$wine_frame
    local cw=${client%x*} ch=${client#*x} fw=${frame%x*} fh=${frame#*x}
    if [ "$((cw + fw))x$((ch + fh))" != "$asked" ]; then
      differ "$build_name: client area $client with the frame $frame is not the asked $asked"
    fi
  done
  local layer_client wine_client
  read -r layer_client _ <"$results/$case_name/linux/window"
  read -r wine_client _ <"$results/$case_name/wine/window"
  if [ "$layer_client" != "$wine_client" ]; then
    seen_expected+=(window-frame)
  fi
}

# check_large_window SCREEN: a window asked larger than the screen. The layer keeps its client area
# at the screen (the maximum tracking size); Wine's client area with the manager's frame fits the
# screen (large-window).
check_large_window() {
  local screen=$1 layer_client layer_frame wine_client wine_frame
  if ! read -r layer_client layer_frame <"$results/$case_name/linux/window" ||
    ! read -r wine_client wine_frame <"$results/$case_name/wine/window"; then
    differ "no window was measured"
    return
  fi
  [ "$layer_client" = "$screen" ] || differ "the layer's client area $layer_client is not the screen $screen"
  local w=${wine_client%x*} h=${wine_client#*x} fw=${wine_frame%x*} fh=${wine_frame#*x}
  if [ "$((w + fw))x$((h + fh))" != "$screen" ]; then
    differ "Wine's client area $wine_client with the manager's frame $wine_frame is not the screen $screen"
  elif [ "$layer_client" != "$wine_client" ]; then
    seen_expected+=(large-window)
  fi
}

# note_window: keeps the program window's client area and the manager's frame for this run.
note_window() {
  echo "$(client_size) $(frame_of_manager)" >"$results/$case_name/$build/window"
}

# scene_at WIDTH HEIGHT: sizes the window's client area (a resize from outside, as a person
# dragging the frame makes it: WM_SIZE follows) and keeps its settled picture as scene.png.
scene_at() {
  xdotool windowsize "$program_window_id" "$1" "$2" 2>/dev/null
  settled_scene "$results/$case_name/$build/scene.png" "$1x$2"
}

# dialog_banner: keeps the dialog's picture control (the banner and what fills the control around
# it) as banner.png: the client area's top 43 of its 159 dialog units, inside the dialog frame
# the layer paints into its window (Wine's dialog window is its client area).
dialog_banner() {
  local x y w h inset=0
  read -r x y w h < <(geometry "$program_dialog_id")
  [ "$build" = linux ] && inset=3
  local cw=$((w - 2 * inset)) ch=$((h - 2 * inset)) base top
  for base in $(seq 8 40); do
    [ $(((159 * base + 4) / 8)) -eq "$ch" ] && top=$(((43 * base + 4) / 8)) && break
  done
  [ -n "${top:-}" ] || { differ "dialog: client height $ch is no whole number of dialog units"; return; }
  xwd -silent -root 2>/dev/null | /usr/bin/convert xwd:- \
    -crop "${cw}x${top}+$((x + inset))+$((y + inset))" +repage \
    "png:$results/$case_name/$build/banner.png"
  echo "${cw}x${ch}" >"$results/$case_name/$build/dialog"
  capture "$program_dialog_id" "$results/$case_name/$build/dialog.png"
}

# click_fraction FX FY: clicks the dialog at fractions of its window (a control's middle).
click_fraction() {
  local x y w h
  read -r x y w h < <(geometry "$program_dialog_id")
  xdotool mousemove "$(awk -v a="$x" -v b="$w" -v f="$1" 'BEGIN {printf "%d", a + b * f}')" \
    "$(awk -v a="$y" -v b="$h" -v f="$2" 'BEGIN {printf "%d", a + b * f}')" click 1
}

# ---- the cases -------------------------------------------------------------------------------
# Each case runs in both builds (run_case CASE FUNCTION) and is then compared.
run_case() {
  case_name=$1
  local play=$2 b
  for b in linux wine; do
    if start "$b"; then
      "$play" || differ "$b: the run did not go as scripted"
      finish
    else
      differ "$b: the program did not start"
    fi
  done
  compare_runs
}

# Without a window manager: Run at once (Tab to Run, Enter) and the window's client area.
play_without_manager() {
  dialog && program_dialog_keys Tab Return && window && settled_scene \
    "$results/$case_name/$build/scene.png" && note_window && program_keys Escape
}

# Cancel, clicked with the mouse: the window is made and the program quits at once.
play_cancel() {
  dialog && dialog_banner && click_fraction 0.26 0.91
}

play_escape_in_dialog() {
  dialog && program_dialog_keys Escape
}

# Run, the arrow keys and a digit, Escape.
play_run_keys_escape() {
  dialog && program_dialog_keys Tab Return && window && note_window &&
    program_keys Right Right Up 3 Left Down Down && scene_at 640 480 && program_keys Escape
}

# Enter as soon as the dialog takes input: the dialog's default push button, Run.
play_enter_at_once() {
  dialog && program_dialog_keys Return && window && scene_at 640 480 && program_keys Escape
}

# Tab and the arrow keys through the whole dialog: 1024x768, 32 bpp, Fullscreen passed by, Cancel
# and back to Run.
play_tab_walk() {
  dialog && program_dialog_keys Tab Tab Down Tab Down Tab Tab Tab Return && window &&
    note_window && scene_at 640 480 && program_keys Escape
}

# Fullscreen at 800x600 (Shift+Tab to the check box, Space, Enter): refused by a display without
# that mode, the program falls back to a window; granted by one with it.
play_fullscreen_refused() {
  dialog && program_dialog_keys shift+Tab space Return && window && note_window &&
    scene_at 640 480 && program_keys Escape
}
# Fullscreen at 1600x1200, larger than the 1280x1024 screen (Tab Tab to the checked resolution,
# Up Up to the last, Tab Tab to the check box): refused, the program falls back to a window that the
# maximum tracking size keeps within the screen.
play_fullscreen_refused_large() {
  dialog && program_dialog_keys Tab Tab Up Up Tab Tab space Return && window && note_window &&
    scene_at 640 480 && program_keys Escape
}
play_fullscreen_granted() {
  dialog && program_dialog_keys shift+Tab space Return && window &&
    wait_for "the display runs 800x600" 30 running_mode_is 800x600 &&
    settled_scene "$results/$case_name/$build/scene.png" 800x600 && program_keys Escape &&
    program_wait && wait_for "the desktop mode is back" "$(restore_limit)" running_mode_is 1280x1024
}
# The layer puts the desktop's mode back in the program's own exit. Under Wine it comes back from
# Wine's own processes after the program has ended, which on two loaded CPUs once took longer
# than 30 s.
restore_limit() { if [ "$build" = wine ]; then echo 120; else echo 30; fi; }
running_mode_is() { xrandr 2>/dev/null | grep -q "^Screen 0:.* current ${1/x/ x }"; }

run_case without-manager play_without_manager
check_window_frame 800x600

start_window_manager || exit 1
run_case cancel play_cancel
compare_pictures banner
[ "$(cat "$results/cancel/linux/dialog" 2>/dev/null)" = "$(cat "$results/cancel/wine/dialog" 2>/dev/null)" ] ||
  differ "dialog client areas: layer $(cat "$results/cancel/linux/dialog"), Wine $(cat "$results/cancel/wine/dialog")"

# Escape in the dialog where the Cancel run left its log: the new log takes its place.
earlier_run=cancel run_case second-run play_escape_in_dialog
earlier_run=""

run_case run-keys-escape play_run_keys_escape
check_window_frame 800x600
compare_scenes

run_case enter-at-once play_enter_at_once
compare_scenes

run_case tab-walk play_tab_walk
check_window_frame 1024x768
compare_scenes

run_case fullscreen-refused play_fullscreen_refused
check_window_frame 800x600
compare_scenes

run_case fullscreen-refused-large play_fullscreen_refused_large
check_large_window 1280x1024
compare_scenes

# The display now also offers 800x600.
output=$(xrandr 2>/dev/null | awk '/ connected/ {print $1; exit}')
xrandr --newmode 800x600_test 40.00 800 840 968 1056 600 601 605 628 2>/dev/null &&
  xrandr --addmode "$output" 800x600_test || differ "the display took no second mode"
run_case fullscreen-granted play_fullscreen_granted
compare_scenes

# ---- the dialog seen from inside ------------------------------------------------------------
# Each build's probe shows the program's dialog; a click on its banner (no button: the dialog
# procedure hears it) after every key makes it print a row. The rows and the controls' rows must
# be the same line for line.
# The walk: every arrow at both edges of each group (Cancel and Run, the resolutions, the depths,
# Fullscreen alone), Tab and Shift+Tab through every stop and over the ends, Space on the check
# box, and Enter on Run.
walk=(Left Right Up Down Tab Tab Up Up Down Down Right Left Tab Down Down Up Tab Up Down space Tab
  shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab Tab Return)

probe_rows() { grep -c '^row ' "$program_output" 2>/dev/null; }
rows_reached() { [ "$(probe_rows)" -ge "$1" ]; }

play_probe() {
  local class='^catmull-rom-spline$'
  [ "$build" = wine ] && class='^dialog_probe\.exe$'
  program_dialog_id=$(program_find "probe's dialog" --classname "$class") &&
    program_input_ready "$program_dialog_id" || return 1
  local x y w h
  read -r x y w h < <(geometry "$program_dialog_id")
  # The banner's left end, well inside the picture in both builds.
  local click=(mousemove $((x + w / 20)) $((y + h / 20)) click 1) args=() key
  args+=("${click[@]}")
  for key in "${walk[@]}"; do args+=(key "$key" "${click[@]}"); done
  # A row after the last key but Return, which ends the dialog before its click.
  timeout 60 xdotool "${args[@]}" 2>/dev/null
  program_until "the probe printed a row for every key" rows_reached "${#walk[@]}"
}

run_probe_case() {
  case_name=dialog-walk
  local b
  for b in linux wine; do
    build=$b
    mkdir -p "$results/$case_name/$b"
    if [ "$b" = wine ]; then
      program_launcher=("$wine")
      program_path=$windows_probe
    else
      program_launcher=()
      program_path=$linux_probe
    fi
    if program_start "$results/$case_name/$b"; then
      play_probe || differ "$b: the walk did not go as scripted"
      program_wait || true
      # Windows' standard output is a text-mode file: CR LF.
      tr -d '\r' <"$program_output" | grep -E '^(dialog |control |row |chosen: )' \
        >"$results/$case_name/$b/probe.txt"
      [ "$program_status" = 0 ] || differ "$b: the probe ended with status $program_status"
    else
      differ "$b: the probe did not start"
    fi
  done
  local linux="$results/$case_name/linux/probe.txt" wine="$results/$case_name/wine/probe.txt"
  if [ ! -s "$linux" ]; then
    differ "the layer's probe printed nothing"
  elif ! cmp -s "$linux" "$wine"; then
    differ "the dialog differs (layer <, Wine >), the rows after each key of: ${walk[*]}"
    diff "$linux" "$wine" | head -30
  fi
  # The walk ends on Run with 800x600, 32 bits and Fullscreen, in both.
  grep -qx 'chosen: mode 0, 800x600, 32 bits' "$linux" ||
    differ "the layer's walk chose: $(grep '^chosen' "$linux")"
}
if [ ! -f "$windows_probe" ]; then
  case_name=dialog-walk
  differ "no dialog_probe.exe beside the Windows build"
else
  run_probe_case
fi

# ---- the command line ------------------------------------------------------------------------
# --version and a wrong argument give the same text and status on both; --help its usage line.
# Windows writes its lines with CR LF, as a text-mode file does.
case_name=command-line
for arguments in --version --help "--frobnicate" "--help --bogus"; do
  for b in linux wine; do
    dir="$results/$case_name/$b"
    mkdir -p "$dir"
    if [ "$b" = wine ]; then
      (cd "$dir" && timeout 120 "$wine" "$windows_program" $arguments) >"$dir/out" 2>"$dir/err"
    else
      (cd "$dir" && timeout 60 "$linux_program" $arguments) >"$dir/out" 2>"$dir/err"
    fi
    echo $? >"$dir/status"
    tr -d '\r' <"$dir/out" >"$dir/out.lf"
    grep -v -e 'fixme:' -e '^wine:' "$dir/err" | tr -d '\r' >"$dir/err.lf"
  done
  l="$results/$case_name/linux" w="$results/$case_name/wine"
  [ "$(cat "$l/status")" = "$(cat "$w/status")" ] ||
    differ "$arguments: status: layer $(cat "$l/status"), Wine $(cat "$w/status")"
  cmp -s "$l/err.lf" "$w/err.lf" || differ "$arguments: the error output differs: $(diff "$l/err.lf" "$w/err.lf" | head -4)"
  if [ "$arguments" = --help ]; then
    [ "$(head -1 "$l/out.lf")" = "$(head -1 "$w/out.lf")" ] ||
      differ "--help: the usage lines differ: $(head -1 "$l/out.lf") / $(head -1 "$w/out.lf")"
    grep -q 'LOCALAPPDATA' "$w/out.lf" || differ "--help on Windows does not say where the log can go"
  else
    cmp -s "$l/out.lf" "$w/out.lf" || differ "$arguments: the output differs: $(diff "$l/out.lf" "$w/out.lf" | head -4)"
  fi
done
[ "$(cat "$results/$case_name/wine/status")" = 2 ] || differ "a wrong argument: status $(cat "$results/$case_name/wine/status"), not 2"

# ---- the log where the working folder takes none (Windows) --------------------------------------
# A read-only log.html in the working folder: the Windows build writes its log into the user's
# local application data and says so in its first line; the old file stays as it was.
case_name=log-elsewhere
elsewhere_log() { ls "$prefix"/drive_c/users/*/AppData/Local/catmull-rom-spline/log.html 2>/dev/null | head -1; }
rm -f "$prefix"/drive_c/users/*/AppData/Local/catmull-rom-spline/log.html
dir="$results/$case_name/wine"
mkdir -p "$dir"
echo "an old log kept read-only" >"$dir/log.html"
chmod 444 "$dir/log.html"
build=wine
program_launcher=("$wine")
program_path=$windows_program
if program_start "$dir"; then
  dialog && program_dialog_keys Escape || differ "wine: the run did not go as scripted"
  program_wait || true
  kept=$(elsewhere_log)
  if [ -z "$kept" ]; then
    differ "no log in the user's local application data"
  else
    sed -n 5p "$kept" | grep -q 'Log kept in C:\\users\\[^\\]*\\AppData\\Local\\catmull-rom-spline\\log.html, as the working folder takes no log.html (it is read-only)' ||
      differ "the log's first line does not say where it is: $(sed -n 5p "$kept")"
    grep -q 'Shutting Down Log' "$kept" || differ "the log kept elsewhere is not whole"
  fi
  [ "$(cat "$dir/log.html")" = "an old log kept read-only" ] || differ "the read-only log.html was changed"
else
  differ "wine: the program did not start"
fi
chmod 644 "$dir/log.html"

# ---- the table holds --------------------------------------------------------------------------
for row in "${expected_differences[@]}"; do
  key=${row%%|*}
  if [[ " ${seen_expected[*]:-} " != *" $key "* ]]; then
    case_name=table
    differ "the expected difference $key no longer shows: remove its row"
  fi
done
case_name=""
# CRS_KEEP_WINE_RESULTS=DIR keeps every run's log, pictures and differences there.
if [ -n "${CRS_KEEP_WINE_RESULTS:-}" ]; then
  mkdir -p "$CRS_KEEP_WINE_RESULTS" && cp -r "$results/." "$CRS_KEEP_WINE_RESULTS/"
fi
if [ "$differences" -ne 0 ]; then
  echo "$differences difference(s) between the layer and Wine"
  exit 1
fi
echo "The layer and Wine agree on every run, apart from the expected differences:"
printf '  %s\n' $(printf '%s\n' "${seen_expected[@]}" | sort -u)
