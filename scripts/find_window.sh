# find_window SECONDS XDOTOOL-SEARCH-ARGS...: prints the first visible window that matches,
# waited for at most SECONDS. The search is asked again until it answers: xdotool dies of an X
# error when a window it walks past goes away meanwhile, as the dialog does when the program's
# window comes. Sourced by scripts/run.sh and tests/e2e/program_test.sh.
find_window() {
  local id="" deadline=$((SECONDS + $1))
  shift
  while [ -z "$id" ] && [ $SECONDS -lt $deadline ]; do
    id=$(timeout 10 xdotool search --onlyvisible "$@" 2>/dev/null | head -n1)
    [ -n "$id" ] || sleep 0.05
  done
  echo "$id"
}
