#!/usr/bin/env bash
# The Debian package as users get it: scripts/package.sh's hardened Release build into
# CRS_BINARY_DIR/package-release, then
# - lintian --pedantic --display-info finds no error and no warning, and every tag it shows at
#   info or pedantic level is one README.md lists with its reason (so hardening, stripping, the
#   changelog, copyright file and manual page are checked by Debian's own rules);
# - the packaged changelog is of the package's own version, and the copyright file carries
#   LICENSE's text;
# - appstreamcli validates the AppStream metadata, whose launchable is the packaged menu entry;
# - the manual page and README.md agree on the exit statuses, and the manual page names every
#   environment variable the program reads.
# Usage: package_test.sh PROGRAM (the program is not used: the package is built afresh).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: package_test.sh PROGRAM}" || exit 1
source_dir=${CRS_SOURCE_DIR:?package_test.sh: CRS_SOURCE_DIR is not set}
build=${CRS_BINARY_DIR:?package_test.sh: CRS_BINARY_DIR is not set}/package-release
name=catmull-rom-spline

case_name="package build"
if ! CRS_PACKAGE_BUILD="$build" bash "$source_dir/scripts/package.sh" >"$program_work/build.txt" 2>&1
then
  check_fail "scripts/package.sh failed:"
  cat "$program_work/build.txt"
  check_end ""
fi
debs=("$build/${name}"_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { check_fail "no ${name}_*.deb in $build"; check_end ""; }
unpacked="$program_work/unpacked"
dpkg-deb -x "$deb" "$unpacked"

# readme_section HEADING: the lines of README.md's section of that heading, up to the next one.
readme_section() {
  awk -v heading="$1" '$0 == heading { on = 1; next } on && /^#/ { exit } on' \
    "$source_dir/README.md"
}

# manual_section NAME: the manual page's section of that name, as man renders it.
manual_section() {
  awk -v name="$1" '$0 == name { on = 1; next } on && /^[A-Z]/ { exit } on' "$program_work/manual.txt" |
    sed 's/^ *//'
}

case_name="lintian"
# Lintian says on stderr that it runs as root; its findings are on stdout.
lintian --pedantic --display-info --info "$deb" >"$program_work/lintian.txt" 2>"$program_work/lintian-errors.txt"
status=$?
# 0: nothing at error level, 1: errors; anything else is lintian not running to its end.
if [ "$status" -gt 1 ]; then
  check_fail "lintian did not run (status $status):"
  cat "$program_work/lintian-errors.txt"
fi
tags=$(grep -E '^[EWIP]: ' "$program_work/lintian.txt")
if grep -qE '^[EW]: ' <<<"$tags"; then
  check_fail "lintian finds errors or warnings:"
  cat "$program_work/lintian.txt"
fi
listed=$(readme_section "### What lintian says" | sed -n 's/^- `\([a-z0-9.+-]*\)`.*/\1/p')
while read -r level _ tag _; do
  [ -n "$tag" ] || continue
  case $level in
    I: | P:)
      grep -qxF "$tag" <<<"$listed" ||
        check_fail "lintian's $tag is not listed in README.md's 'What lintian says'"
      ;;
  esac
done <<<"$tags"

case_name="changelog"
changelog="$unpacked/usr/share/doc/$name/changelog.gz"
version=$(dpkg-deb -f "$deb" Version)
got=$(zcat "$changelog" | dpkg-parsechangelog -l - -S Version 2>&1)
[ "$got" = "$version" ] ||
  check_fail "the changelog's newest entry is of '$got', the package of $version"

case_name="copyright"
copyright="$unpacked/usr/share/doc/$name/copyright"
# The licence's text in the copyright file: the lines of its stand-alone paragraph (the last that
# begins "License: Zlib"), one space in, "." for a blank line.
awk '/^License: Zlib$/ { text = ""; on = 1; next } on && /^$/ { on = 0 } on { text = text $0 "\n" }
     END { printf "%s", text }' "$copyright" | sed 's/^ //; s/^\.$//' >"$program_work/licence.txt"
tail -n +3 "$source_dir/LICENSE" | cmp -s - "$program_work/licence.txt" ||
  check_fail "the copyright file's licence is not LICENSE's text"
grep -qxF "Copyright: $(sed -n '1s/^Copyright (c) //p' "$source_dir/LICENSE")" "$copyright" ||
  check_fail "the copyright file does not name LICENSE's holder"

case_name="AppStream"
metainfo="$unpacked/usr/share/metainfo/$name.metainfo.xml"
if ! appstreamcli validate --no-net "$metainfo" >"$program_work/appstream.txt" 2>&1; then
  check_fail "appstreamcli does not accept the metadata:"
  cat "$program_work/appstream.txt"
fi
launchable=$(sed -n 's#.*<launchable type="desktop-id">\(.*\)</launchable>.*#\1#p' "$metainfo")
[ -f "$unpacked/usr/share/applications/$launchable" ] ||
  check_fail "the metadata's launchable '$launchable' is not the packaged menu entry"

case_name="manual page"
manual="$unpacked/usr/share/man/man6/$name.6.gz"
[ -f "$manual" ] || { check_fail "no manual page at /usr/share/man/man6/$name.6.gz"; check_end ""; }
MANWIDTH=200 man -l "$manual" >"$program_work/manual.txt" 2>&1
readme_statuses=$(readme_section "## Run it" | sed -n 's/^| \([0-9][0-9]*\) |.*/\1/p')
# Each status is a paragraph's tag: alone on its line, or before its text after a gap.
manual_statuses=$(manual_section "EXIT STATUS" | sed -n 's/^\([0-9][0-9]*\)\( \{2,\}.*\)\{0,1\}$/\1/p')
[ -n "$readme_statuses" ] || check_fail "README.md's 'Run it' has no table of exit statuses"
[ "$readme_statuses" = "$manual_statuses" ] ||
  check_fail "exit statuses: README.md has" $readme_statuses "and the manual page" $manual_statuses
environment=$(manual_section "ENVIRONMENT")
for variable in $(cat "$source_dir"/{app,log,window,text,demo,platform}/*.{h,cpp} 2>/dev/null |
  grep -oE 'getenv\("[A-Z_]+"\)' | sed 's/getenv("\(.*\)")/\1/' | sort -u); do
  grep -qw -- "$variable" <<<"$environment" ||
    check_fail "the manual page's ENVIRONMENT does not name $variable, which the program reads"
done

check_end "The package passes lintian and appstreamcli, and its manual page agrees with the README"
