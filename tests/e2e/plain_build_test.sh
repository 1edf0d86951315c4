#!/usr/bin/env bash
# The plain build a newcomer makes, `cmake -S . -B build && cmake --build build`, needs only the
# README's build packages:
# - README.md's build list is the one the scripts install (scripts/common.sh);
# - with the default switches the configure looks for neither GoogleTest nor Google Benchmark;
# - every file the build found or read - programs, CMake package files, libraries linked, headers
#   compiled - comes from one of those packages, from a package they depend on, or from an
#   essential package.
# Usage: plain_build_test.sh PROGRAM (the program is not used: the build is made afresh).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: plain_build_test.sh PROGRAM}" || exit 1
source_dir=${CRS_SOURCE_DIR:?plain_build_test.sh: CRS_SOURCE_DIR is not set}
build="$program_work/build"

case_name="package lists"
scripts_list=$(bash -c 'source "$1/scripts/common.sh" && echo $build_packages' _ "$source_dir")
# README: "It needs `PACKAGES` to build".
readme_list=$(tr '\n' ' ' <"$source_dir/README.md" | sed -n 's/.*It needs `\([^`]*\)` to build.*/\1/p' |
  tr -s ' ')
[ -n "$readme_list" ] || check_fail "README.md names no build packages (It needs \`...\` to build)"
[ "$readme_list" = "$scripts_list" ] ||
  check_fail "README.md's build packages '$readme_list' are not the scripts' '$scripts_list'"

case_name="plain build"
if ! (cmake -S "$source_dir" -B "$build" && cmake --build "$build" -j "$(nproc)") \
  >"$program_work/build.txt" 2>&1; then
  check_fail "the plain build failed:"
  tail -n 40 "$program_work/build.txt"
  check_end ""
fi
grep -E '^(GTest|benchmark)_DIR:|^GTEST_' "$build/CMakeCache.txt" >"$program_work/test-tools.txt" &&
  { check_fail "the plain configure looked for the test tools:"; cat "$program_work/test-tools.txt"; }

case_name="packages used"
# What the build packages bring: themselves and what they depend on, as installed here.
apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $scripts_list 2>/dev/null | grep -v '^ ' | sed 's/:.*//' |
  sort -u >"$program_work/brought.txt"
dpkg-query -W -f '${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }' \
  >>"$program_work/brought.txt"
# Every absolute path the build used: the programs and CMake package folders in the cache (not
# the optional libraries a find module also notes there), the libraries on the link lines and the
# headers in the compilers' dependency files.
{
  sed -n 's/^\([A-Za-z0-9_]*_\(DIR\|EXECUTABLE\)\|CMAKE_[A-Z_]*\(COMPILER\|PROGRAM\|AR\|RANLIB\|LINKER\)\|CRS_[A-Z_]*\):\(FILEPATH\|PATH\)=\(\/.*\)$/\5/p' \
    "$build/CMakeCache.txt"
  find "$build" -name link.txt -exec cat {} + | tr ' ' '\n' | grep '^/'
  find "$build" -name '*.o.d' -exec cat {} + | tr ' ' '\n' | grep '^/'
} | grep -vE "^($build|$source_dir)(/|$)" | sort -u >"$program_work/used.txt"
# Who installed each: dpkg knows a file by the path its package gave, which may be the path used,
# the file a link leads to, or either with /usr left out (/lib and /usr/lib are one folder on a
# merged /usr). One dpkg-query for all of them; a file no package knows was made on this machine.
while read -r path; do
  real=$(realpath -m "$path")
  for candidate in "$path" "$real" "${path#/usr}" "${real#/usr}"; do
    printf '%s\t%s\n' "$path" "$candidate"
  done
done <"$program_work/used.txt" | sort -u >"$program_work/candidates.txt"
cut -f2 "$program_work/candidates.txt" | sort -u | xargs -d '\n' dpkg-query -S 2>/dev/null |
  grep -v '^diversion ' | sed 's/: \//\t\//' >"$program_work/owners.txt"
awk -F '\t' 'FNR == NR { brought[$1] = 1; next }
  FILENAME ~ /owners/ { owners[$2] = $1; next }
  $2 in owners { known[$1] = 1; n = split(owners[$2], list, ", ")
    for (i = 1; i <= n; i++) { sub(/:.*/, "", list[i]); if (list[i] in brought) ok[$1] = 1 }
    if (!($1 in names)) names[$1] = owners[$2] }
  END { for (path in known) if (!(path in ok)) { owner = names[path]; count[owner]++
            if (!(owner in first) || path < first[owner]) first[owner] = path }
        for (owner in count) print owner " (" first[owner] ", " count[owner] " file(s) in all)" }' \
  "$program_work/brought.txt" "$program_work/owners.txt" "$program_work/candidates.txt" |
  sort >"$program_work/outside.txt"
while read -r line; do
  check_fail "the build uses $line, which the build packages do not bring"
done <"$program_work/outside.txt"

check_end "A plain build needs only the README's build packages"
