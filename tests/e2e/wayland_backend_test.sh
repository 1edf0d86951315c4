#!/usr/bin/env bash
# The backend the environment chooses: Wayland where WAYLAND_DISPLAY names a compositor that
# answers (the test's own sway, without XWayland), X11 where it does not (the test's Xvfb),
# CRS_VIDEO=x11 or CRS_VIDEO=wayland for one alone, SDL_VIDEODRIVER (kept for other SDL programs)
# choosing nothing. A run that has a display shows its dialog on the backend its trace names, and
# only there; one that has none says why in one line, logs the failed start and exits 1.
# Usage: wayland_backend_test.sh PROGRAM (the Xvfb is the test's own).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/sway.sh"
program_setup "${1:?usage: wayland_backend_test.sh PROGRAM}"
sway_require || exit 1
program_display 1280x1024x24 || exit 1
x_display=$DISPLAY
sway_start 1280x1024 1 || exit 1
sway_socket=$WAYLAND_DISPLAY

# name|CRS_VIDEO|WAYLAND_DISPLAY (sway: the test's)|DISPLAY (x: the test's)|more environment|
#   what runs: wayland, x11, or the one line said without a display
# ("-" for unset)
while IFS='|' read -r name video wayland display more expected; do
  case_name=$name
  [ "$wayland" = sway ] && wayland=$sway_socket
  [ "$display" = x ] && display=$x_display
  unsets=() settings=()
  for pair in "CRS_VIDEO=$video" "WAYLAND_DISPLAY=$wayland" "DISPLAY=$display"; do
    if [ "${pair#*=}" = - ]; then unsets+=(-u "${pair%%=*}"); else settings+=("$pair"); fi
  done
  [ "$more" = - ] || settings+=($more)
  environment=(env --default-signal=INT "${unsets[@]}" "${settings[@]}")

  case $expected in
    wayland | x11)
      program_launcher=("${environment[@]}" CRS_TRACE=1)
      # The dialog on the backend named, and Escape through that backend's input.
      if [ "$expected" = wayland ]; then
        sway_program_start && sway_dialog && sway_keys Escape || check_fail "no dialog on sway"
      else
        export DISPLAY=$x_display
        program_start && program_dialog && program_dialog_keys Escape ||
          check_fail "no dialog on the X display"
        [ -z "$(sway_views | awk -F'\t' -v p="$program_pid" '$11 == p')" ] ||
          check_fail "a view of the program's came up on sway"
      fi
      program_wait || check_fail "the program did not end"
      check_clean_end 0
      backend=$([ "$expected" = wayland ] && echo Wayland || echo X11)
      grep -qx "trace: video: the $backend backend: .*" "$program_output" || {
        check_fail "the trace does not say the $backend backend ran"
        program_show_output
      }
      ;;
    *)
      program_launcher=("${environment[@]}")
      program_start || check_fail "the program did not start"
      program_wait || check_fail "the program did not end"
      check_clean_end 1
      [ "$(cat "$program_output")" = "$expected" ] ||
        check_fail "the terminal says: $(cat "$program_output")"
      check_no_display_log
      ;;
  esac
  program_kill
done <<'EOF'
a Wayland session|-|sway|x|-|wayland
a Wayland session without X|-|sway|-|-|wayland
a Wayland session, SDL_VIDEODRIVER=x11|-|sway|x|SDL_VIDEODRIVER=x11|wayland
CRS_VIDEO=auto|auto|sway|x|-|wayland
CRS_VIDEO=wayland|wayland|sway|-|-|wayland
CRS_VIDEO=x11 in a Wayland session|x11|sway|x|-|x11
no compositor at WAYLAND_DISPLAY|-|wayland-nowhere|x|-|x11
WAYLAND_DISPLAY unset|-|-|x|SDL_VIDEODRIVER=wayland|x11
CRS_VIDEO=x11 without X|x11|sway|-|-|No display available: CRS_VIDEO=x11 asks for an X display, and none could be opened (DISPLAY unset): on a Wayland desktop, enable XWayland (Debian package xwayland) and set DISPLAY
CRS_VIDEO=wayland without a compositor|wayland|wayland-nowhere|x|-|No display available: CRS_VIDEO=wayland asks for a Wayland compositor, and none answered (WAYLAND_DISPLAY "wayland-nowhere")
CRS_VIDEO=wayland, WAYLAND_DISPLAY unset|wayland|-|x|-|No display available: CRS_VIDEO=wayland asks for a Wayland compositor, and none answered (WAYLAND_DISPLAY unset)
CRS_VIDEO naming no backend|xwayland|sway|x|-|No display available: CRS_VIDEO "xwayland" names no backend: x11, wayland, or unset for the session's own
neither|-|wayland-nowhere|-|-|No display available: no Wayland compositor answered (WAYLAND_DISPLAY "wayland-nowhere") and no X display could be opened (DISPLAY unset)
EOF

check_end "The backend as the environment chooses it: Wayland, X11, or one line and status 1."
