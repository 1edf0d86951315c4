#!/usr/bin/env bash
# The program installed as a desktop program, from the build the test command made:
# - `cmake --install --prefix` into a folder whose name has spaces, a dollar and a per cent sign
#   puts exactly the program, the menu entry's command, the menu entry, the icons, the manual
#   page, the AppStream metadata, the README, the copyright file and the changelog there;
# - desktop-file-validate accepts the menu entry without a word, its command and icon are the
#   installed ones, and the icon is the drawn one: the SVG as it is, and at every size a PNG of
#   that size with the red curve and the white points on the dark ground, transparent corners;
# - a staged install (DESTDIR) names the final paths, not the staging folder;
# - `cpack -G DEB` packages the same files under /usr, depending on the run-time packages and on
#   no -dev package;
# - the menu entry's command, started as a desktop starts it (in a folder that is not the user's),
#   runs the installed program in the user's state folder: Run, Escape, the whole log there.
# Usage: install_test.sh PROGRAM (CRS_BINARY_DIR names the build; DISPLAY the test display).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: install_test.sh PROGRAM}" || exit 1
[ -n "${DISPLAY:-}" ] || { echo "install_test.sh: DISPLAY is not set"; exit 1; }
build=${CRS_BINARY_DIR:?install_test.sh: CRS_BINARY_DIR is not set}

name=catmull-rom-spline
icon_sizes=(16 32 48 64 128 256)
installed_files=("bin/$name" "libexec/$name/launch" "share/applications/$name.desktop"
  "share/doc/$name/README.md" "share/doc/$name/copyright" "share/doc/$name/changelog.gz"
  "share/man/man6/$name.6.gz" "share/metainfo/$name.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$name.svg")
for size in "${icon_sizes[@]}"; do
  installed_files+=("share/icons/hicolor/${size}x$size/apps/$name.png")
done

# expect_files ROOT FILE...: ROOT holds exactly these files (and the folders they are in).
expect_files() {
  local root=$1
  shift
  if ! diff <(printf '%s\n' "$@" | sort) <(cd "$root" && find . ! -type d | sed 's#^\./##' | sort) \
    >"$program_work/files.diff"; then
    check_fail "other files than expected under $root (expected <, found >):"
    cat "$program_work/files.diff"
  fi
}

# entry_value FILE KEY: the value of KEY in the menu entry's group.
entry_value() {
  sed -n "s/^$2=//p" "$1"
}

# entry_command FILE: the words of the entry's Exec as the desktop entry rules read them (the
# string escapes, then the quoting of arguments), one a line.
entry_command() {
  python3 - "$1" <<'PYTHON'
import sys
value = next(l[5:].rstrip("\n") for l in open(sys.argv[1]) if l.startswith("Exec="))
escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
text, i = "", 0
while i < len(value):
    if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in escapes:
        text += escapes[value[i + 1]]
        i += 2
    else:
        text += value[i]
        i += 1
words, word, quoted, i = [], None, False, 0
while i < len(text):
    c = text[i]
    if quoted and c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
        word, i = (word or "") + text[i + 1], i + 2
        continue
    if c == '"':
        quoted, word = not quoted, word or ""
    elif c == " " and not quoted:
        if word is not None:
            words.append(word)
        word = None
    elif c == "%" and text[i + 1:i + 2] == "%":
        word, i = (word or "") + "%", i + 1
    else:
        word = (word or "") + c
    i += 1
if quoted:
    sys.exit("Exec has an unclosed quote")
if word is not None:
    words.append(word)
print("\n".join(words))
PYTHON
}

# launched_program LAUNCHER: the program the menu entry's command ends in.
launched_program() {
  sed -n "s/^exec '\(.*\)' \"\$@\"$/\1/p" "$1" | sed "s/'\\\\''/'/g"
}

# pixel PNG X Y: the pixel as r,g,b,a (0..255 each).
pixel() {
  local p="p{$2,$3}"
  /usr/bin/convert "$1" -format \
    "%[fx:int(255*$p.r+.5)],%[fx:int(255*$p.g+.5)],%[fx:int(255*$p.b+.5)],%[fx:int(255*$p.a+.5)]" \
    info:
}

# ---- cmake --install into a prefix ----------------------------------------------------------

case_name="install into a prefix"
prefix="$program_work/installed \$programs at 100%"
if ! cmake --install "$build" --prefix "$prefix" >"$program_work/install.txt" 2>&1; then
  check_fail "cmake --install failed:"
  cat "$program_work/install.txt"
fi
expect_files "$prefix" "${installed_files[@]}"
for file in "bin/$name" "libexec/$name/launch"; do
  [ -x "$prefix/$file" ] || check_fail "$file is not executable"
done
cmp -s "$prefix/share/doc/$name/README.md" "$CRS_SOURCE_DIR/README.md" ||
  check_fail "the installed README is not the project's"

case_name="menu entry"
entry="$prefix/share/applications/$name.desktop"
if ! desktop-file-validate "$entry" >"$program_work/validate.txt" 2>&1 ||
  [ -s "$program_work/validate.txt" ]; then
  check_fail "desktop-file-validate does not accept the entry silently:"
  cat "$program_work/validate.txt"
fi
for key in Name Comment Categories; do
  [ -n "$(entry_value "$entry" $key)" ] || check_fail "the entry has no $key"
done
[ "$(entry_value "$entry" Terminal)" = false ] || check_fail "the entry does not say Terminal=false"
[ "$(entry_value "$entry" StartupWMClass)" = catmull-rom-spline ] ||
  check_fail "the entry's StartupWMClass is not the windows' class catmull-rom-spline"
mapfile -t command < <(entry_command "$entry")
[ "${command[*]}" = "$prefix/libexec/$name/launch" ] ||
  check_fail "the entry's command is '${command[*]}', not the installed launcher"
launcher="$prefix/libexec/$name/launch"
[ "$(launched_program "$launcher")" = "$prefix/bin/$name" ] ||
  check_fail "the launcher starts '$(launched_program "$launcher")', not the installed program"

# Every size shows the drawing, not a blur or a blank: the red curve and the white points each
# cover at least 2 % of the pixels (at 16 pixels, 5 or more), the dark ground most of them, and
# the rounded square leaves its corners transparent.
case_name="icons"
icon=$(entry_value "$entry" Icon)
cmp -s "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" \
  "$CRS_SOURCE_DIR/packaging/catmull-rom-spline.svg" ||
  check_fail "the scalable icon is not packaging/catmull-rom-spline.svg"
for size in "${icon_sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png"
  if [ ! -f "$png" ]; then
    check_fail "no $size-pixel icon named $icon"
    continue
  fi
  read -r width height < <(/usr/bin/identify -format '%w %h\n' "png:$png")
  [ "$width x $height" = "$size x $size" ] || check_fail "the $size icon is $width x $height"
  read -r red white dark < <(/usr/bin/convert "png:$png" -depth 8 txt:- |
    sed -n 's/^[0-9]*,[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3 \4/p' |
    awk '$4 >= 200 && $1 >= 200 && $2 <= 90 && $3 <= 90 { red++ }
         $4 >= 200 && $1 >= 230 && $2 >= 230 && $3 >= 230 { white++ }
         $4 >= 200 && $1 <= 80 && $2 <= 80 && $3 <= 80 { dark++ }
         END { printf "%.3f %.3f %.3f\n", red / NR, white / NR, dark / NR }')
  awk -v red="$red" -v white="$white" -v dark="$dark" \
    'BEGIN { exit !(red >= 0.02 && white >= 0.02 && dark >= 0.6) }' ||
    check_fail "the $size icon is not the drawing: red $red, white $white, dark $dark of its pixels"
  for corner in "0 0" "$((size - 1)) $((size - 1))"; do
    got=$(pixel "$png" $corner)
    [ "${got##*,}" -lt 128 ] || check_fail "the $size icon's corner ($corner) is $got, not transparent"
  done
done

# ---- a staged install, as a packager makes one ----------------------------------------------

case_name="staged install"
stage="$program_work/stage"
if ! DESTDIR="$stage" cmake --install "$build" --prefix /opt/$name >"$program_work/stage.txt" 2>&1
then
  check_fail "cmake --install with DESTDIR failed:"
  cat "$program_work/stage.txt"
fi
expect_files "$stage/opt/$name" "${installed_files[@]}"
mapfile -t command < <(entry_command "$stage/opt/$name/share/applications/$name.desktop")
[ "${command[*]}" = "/opt/$name/libexec/$name/launch" ] ||
  check_fail "the staged entry's command is '${command[*]}'"
got=$(launched_program "$stage/opt/$name/libexec/$name/launch")
[ "$got" = "/opt/$name/bin/$name" ] || check_fail "the staged launcher starts '$got'"

# ---- the Debian package ---------------------------------------------------------------------

case_name="Debian package"
packages="$program_work/packages"
if ! (cd "$build" && cpack -G DEB -B "$packages") >"$program_work/cpack.txt" 2>&1; then
  check_fail "cpack -G DEB failed:"
  cat "$program_work/cpack.txt"
fi
debs=("$packages/${name}"_*.deb)
deb=${debs[0]}
if [ ! -f "$deb" ]; then
  check_fail "no ${name}_*.deb was made"
else
  unpacked="$program_work/unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  expect_files "$unpacked/usr" "${installed_files[@]}"
  mapfile -t command < <(entry_command "$unpacked/usr/share/applications/$name.desktop")
  [ "${command[*]}" = "/usr/libexec/$name/launch" ] ||
    check_fail "the packaged entry's command is '${command[*]}'"
  got=$(launched_program "$unpacked/usr/libexec/$name/launch")
  [ "$got" = "/usr/bin/$name" ] || check_fail "the packaged launcher starts '$got'"
  depends=$(dpkg-deb -f "$deb" Depends)
  # Each of these must be named, alone or as an alternative.
  for package in fonts-liberation fonts-dejavu-core libgl1-mesa-dri libdecor-0-plugin-1-cairo \
    libsdl2-2.0-0 libfreetype6 libfontconfig1 libglu1-mesa libx11-6 libxrandr2 libegl1 \
    libwayland-client0; do
    grep -qE "(^|[ ,|])$package( |,|$)" <<<"$depends" ||
      check_fail "the package does not depend on $package: $depends"
  done
  if grep -qE -- '-dev( |,|$)' <<<"$depends"; then
    check_fail "the package depends on a development package: $depends"
  fi
fi

# ---- the menu entry's command starts the installed program ----------------------------------

# The whole log of a run taken through Run and Escape, its time stamps masked.
start="Log Started on MM/DD/YYYY at HH:MM:SS"
expected_log="$program_work/expected.html"
{
  printf '<HTML>\r\n<TITLE>%s</TITLE>\r\n<BODY BGCOLOR = 000000>\r\n' "$start"
  printf '<FONT COLOR = FFFFFF>%s</FONT><BR><BR>\r\n' "$start"
  for line in "CCCCCC:Using OpenGL" "00FF00:OpenGL window created" "CCCCCC:Shutting Down..." \
    "CCCCCC:Shutting Down Window" "00FF00:Released Rendering Context" \
    "00FF00:Released Device Context" "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS" \
    "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log"; do
    printf '<FONT COLOR = "%s"><PRE>HH:MM:SS     %s</PRE></FONT>\r\n' "${line%%:*}" "${line#*:}"
  done
  printf '</BODY>\r\n</HTML>'
} >"$expected_log"

# expect_log FILE: FILE is the whole log of such a run.
expect_log() {
  if [ ! -f "$1" ]; then
    check_fail "no log at $1"
    return
  fi
  sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2}#MM/DD/YYYY at HH:MM:SS#g;
          s#<PRE>[0-9]{2}:[0-9]{2}:[0-9]{2}#<PRE>HH:MM:SS#g' "$1" >"$program_work/masked.html"
  if ! cmp -s "$expected_log" "$program_work/masked.html"; then
    check_fail "the log differs from what the run should have written:"
    diff <(cat -A "$expected_log") <(cat -A "$program_work/masked.html")
  fi
}

# The user's environment for each run, and where the log goes (HOME is a fresh folder).
runs=(
  "XDG_STATE_HOME unset|-u XDG_STATE_HOME|@HOME@/.local/state"
  "XDG_STATE_HOME set|XDG_STATE_HOME=@STATE@|@STATE@"
  "XDG_STATE_HOME relative|XDG_STATE_HOME=state|@HOME@/.local/state"
)
program_path=$launcher  # the entry's command, as a desktop runs it
for run in "${runs[@]}"; do
  IFS='|' read -r case_name setting folder <<<"$run"
  user=$(mktemp -d "$program_work/user-XXXXXX")
  setting=${setting//@STATE@/$user/state}
  folder=${folder//@HOME@/$user/home}
  folder="${folder//@STATE@/$user/state}/$name"
  mkdir "$user/home" "$user/desktop"
  read -ra words <<<"$setting"
  program_launcher=(env "${words[@]}" HOME="$user/home")
  # A desktop starts the entry in a folder of its own choosing: nothing may land there.
  if ! program_start "$user/desktop" "$user/output.txt"; then
    check_fail "the entry's command did not start"
    continue
  fi
  if program_dialog && program_run && program_window; then
    program_quit
  else
    check_fail "the installed program did not come up to its window"
  fi
  program_wait || check_fail "the program did not end"
  [ "$program_status" = 0 ] || check_fail "the program ended with status $program_status"
  if program_sanitizer_report "$user/output.txt"; then check_fail "sanitizer report"; fi
  expect_log "$folder/log.html"
  if [ -d "$folder" ] && [ "$(stat -c %a "$folder")" != 700 ]; then
    check_fail "$folder is not the user's alone"
  fi
  [ -z "$(ls -A "$user/desktop")" ] || check_fail "the run left files where it was started"
done

check_end "The installed program, its menu entry, icons and package are as they should be"
