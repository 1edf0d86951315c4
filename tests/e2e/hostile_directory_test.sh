#!/usr/bin/env bash
# The program in working directories set up against it: its log never writes into a file that is
# not its own, never waits on one, and is written wherever it can be. One row per directory:
# - a symlink or a hard link at log.html.new (the header's own file) leading to someone's file,
#   a symlink there leading nowhere, a FIFO there, a symlink as the old log.html: the other file
#   comes out byte for byte as it was, and log.html is a regular file with the whole run's log;
# - a file, or a symlink to one, put at log.html between Run and Escape: it comes out byte for
#   byte as it was;
# - a directory of another user that takes no new file, with a log.html this user may write (run
#   as nobody, so only when the test runs as root): log.html holds this run's whole log.
# Every run has a time limit (a FIFO opened for writing would wait for a reader for ever).
# Usage: hostile_directory_test.sh PROGRAM (runs on a private virtual display).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: hostile_directory_test.sh PROGRAM}" || exit 1
program_display 1280x1024x24 || exit 1

whole_run=("CCCCCC:Using OpenGL" "00FF00:OpenGL window created" "CCCCCC:Shutting Down..."
  "CCCCCC:Shutting Down Window" "00FF00:Released Rendering Context"
  "00FF00:Released Device Context" "00FF00:Released HWND" "00FF00:Unregistered WNDCLASS"
  "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed" "CCCCCC:Shutting Down Log")

# Someone's files, outside the working directory and in it. The notes end as a log ends, so that
# only the file's identity tells them from the program's log.
victim="$program_work/victim.txt"
notes_text=$'<HTML>\r\nsomeone\'s notes\r\n</BODY>\r\n</HTML>'
reset_victim() {
  rm -f "$program_work/created-through-a-link.txt"
  printf 'someone else'"'"'s file, which no run may touch\n' >"$victim"
  cp "$victim" "$program_work/victim.expected"
}

# ---- what each row plants (in the working directory, before the start or between Run and
# Escape) and checks ----

symlink_at_new() { ln -s "$victim" log.html.new; }
hard_link_at_new() {
  cp "$victim" someones.txt
  ln someones.txt log.html.new
}
dangling_symlink_at_new() { ln -s "$program_work/created-through-a-link.txt" log.html.new; }
fifo_at_new() { mkfifo log.html.new; }
symlink_as_old_log() { ln -s "$victim" log.html; }
notes_moved_to_log() {
  printf '%s' "$notes_text" >notes.txt
  mv notes.txt log.html
}
symlink_moved_to_log() { ln -sfn "$victim" log.html; }

# The other files are as they were; log.html is a regular file of its own with the whole run.
whole_log_and_victims_untouched() {
  cmp -s "$victim" "$program_work/victim.expected" || check_fail "$victim was changed"
  if [ -e "$program_dir/someones.txt" ]; then
    cmp -s "$program_dir/someones.txt" "$program_work/victim.expected" ||
      check_fail "the hard-linked file was changed"
  fi
  [ ! -e "$program_work/created-through-a-link.txt" ] ||
    check_fail "a file was created through the symlink"
  [ ! -L "$program_dir/log.html" ] && [ -f "$program_dir/log.html" ] ||
    check_fail "log.html is not a regular file"
  [ "$(stat -c %h "$program_dir/log.html" 2>/dev/null)" = 1 ] ||
    check_fail "log.html has another name too"
  [ ! -e "$program_dir/log.html.new" ] && [ ! -L "$program_dir/log.html.new" ] ||
    check_fail "log.html.new was left behind"
  check_log "${whole_run[@]}"
}

# What was put at log.html mid-run is, after the run, byte for byte as it was.
notes_untouched() {
  [ -f "$program_dir/log.html" ] && [ ! -L "$program_dir/log.html" ] ||
    check_fail "the notes are no longer at log.html"
  cmp -s "$program_dir/log.html" <(printf '%s' "$notes_text") ||
    check_fail "the notes moved to log.html were changed"
}
victim_untouched() {
  [ -L "$program_dir/log.html" ] || check_fail "the symlink is no longer at log.html"
  cmp -s "$victim" "$program_work/victim.expected" || check_fail "$victim was changed"
}

# ---- the rows: name | before the start | between Run and Escape | check ----

rows=(
  "a symlink at log.html.new to a file elsewhere|symlink_at_new|:|whole_log_and_victims_untouched"
  "a hard link at log.html.new to a file|hard_link_at_new|:|whole_log_and_victims_untouched"
  "a symlink at log.html.new to nowhere|dangling_symlink_at_new|:|whole_log_and_victims_untouched"
  "a FIFO at log.html.new|fifo_at_new|:|whole_log_and_victims_untouched"
  "a symlink as the old log.html|symlink_as_old_log|:|whole_log_and_victims_untouched"
  "a file moved to log.html mid-run|:|notes_moved_to_log|notes_untouched"
  "a symlink put at log.html mid-run|:|symlink_moved_to_log|victim_untouched"
)

for row in "${rows[@]}"; do
  IFS='|' read -r case_name before midrun check <<<"$row"
  reset_victim
  dir=$(mktemp -d "$program_work/run-XXXXXX")
  (cd "$dir" && $before)
  program_start "$dir" "$program_work/output-$(basename "$dir").txt"
  if ! program_dialog; then
    check_fail "no start-up dialog"
  elif program_run && program_window; then
    program_keys Right Up
    (cd "$dir" && $midrun)
    program_quit
    program_wait || check_fail "the program did not end after Escape"
    check_clean_end
  else
    check_fail "no window"
  fi
  program_kill
  $check
done

# ---- a directory of another user ---------------------------------------------------------------

case_name="another user's directory with a log.html this user may write"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP [$case_name]: needs root, to run the program as nobody in a directory of root's"
else
  dir=$(mktemp -d "$program_work/foreign-XXXXXX")
  chmod 755 "$dir"
  chmod a+rx "$program_work"
  printf '<HTML>\r\nan earlier run'"'"'s log\r\n</BODY>\r\n</HTML>' >"$dir/log.html"
  chmod 666 "$dir/log.html"
  inode=$(stat -c %i "$dir/log.html")
  program_launcher=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  program_start "$dir" "$program_work/foreign.output.txt"
  if program_dialog && program_run && program_window; then
    program_keys Right Up
    program_quit
    program_wait || check_fail "the program did not end after Escape"
    check_clean_end
    check_log "${whole_run[@]}"
    [ "$(stat -c %i "$dir/log.html")" = "$inode" ] || check_fail "log.html is not the same file"
    [ "$(ls -A "$dir")" = log.html ] || check_fail "files appeared: $(ls -A "$dir")"
  else
    check_fail "the run did not reach its window"
  fi
  program_launcher=()
  program_kill
fi

check_end "Symlinks, hard links and a FIFO at the log's names, files swapped in mid-run and" \
  "another user's directory: no file but the program's own was written, and every run was logged" \
  "where it could be."
