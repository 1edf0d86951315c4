#!/usr/bin/env bash
# log.html as its reader sees it: real runs' logs opened in headless Chromium, and what the
# browser made of them read back from the page: black page, the white start line (also the
# title), two line breaks, then every line in the colour it was written with, in order, each in
# a monospace block, the last line last and no stray text, the file closed with </BODY> and
# </HTML>. For a complete run, a complete run with a red line, and a run killed while drawing.
#
# The browser loads the log into an iframe of a page the test writes next to it, whose script
# writes the computed styles and texts into its own document; --dump-dom prints that document.
# Usage: log_browser_test.sh PROGRAM (runs on a private virtual display).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/program.sh"
program_setup "${1:?usage: log_browser_test.sh PROGRAM}" || exit 1

browser=/usr/bin/chromium
[ -x "$browser" ] || { echo "FAIL: $browser is missing (Debian package chromium)"; exit 1; }
program_display 1280x1024x24 || exit 1


# browse DIR: opens DIR/log.html through DIR/view.html in the browser and prints what it saw,
# one item a line, the time stamps masked.
browse() {
  local dir=$1
  cat >"$dir/view.html" <<'EOF'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>view</title></head><body>
<iframe id="log" src="log.html"></iframe>
<pre id="seen"></pre>
<script>
window.addEventListener("load", function () {
  var out = [];
  var frame = document.getElementById("log");
  var doc = frame.contentDocument;
  if (!doc || !doc.body) {
    document.getElementById("seen").textContent = "unreadable";
    return;
  }
  var style = function (e) { return doc.defaultView.getComputedStyle(e); };
  var nodes = doc.body.childNodes, start = null;
  for (var i = 0; i < nodes.length; ++i) {
    var n = nodes[i];
    if (n.nodeType === 3) {
      if (n.data.trim() !== "") out.push("stray\t" + JSON.stringify(n.data));
    } else if (n.nodeType !== 1) {
      out.push("node\t" + n.nodeName);
    } else if (n.nodeName === "BR") {
      out.push("break");
    } else if (n.nodeName === "FONT" && !start && !n.querySelector("pre")) {
      start = n;
      out.push("start\t" + style(n).color + "\t" + n.textContent);
    } else {
      var pre = n.querySelector("pre");
      var shown = pre || n, s = style(shown);
      out.push((n.nodeName === "FONT" && pre && pre.parentNode === n ? "line" : n.nodeName) +
               "\t" + s.color + "\t" + s.fontFamily + "\t" + s.display + "\t" + s.whiteSpace +
               "\t" + shown.textContent);
    }
  }
  var last = doc.body.lastChild;
  while (last && last.nodeType === 3 && last.data.trim() === "") last = last.previousSibling;
  out.unshift("page\t" + style(doc.body).backgroundColor + "\t" +
              (start && doc.title === start.textContent ? "title is the start line"
                                                        : "title " + JSON.stringify(doc.title)));
  out.push("last\t" + (!last ? "none" : last.nodeName === "FONT" && last.querySelector("pre")
                                            ? "line\t" + last.textContent : last.nodeName));
  document.getElementById("seen").textContent = out.join("\n");
});
</script>
</body></html>
EOF
  local sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
  timeout -k 5 60 "$browser" --headless --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$(mktemp -d "$dir/profile-XXXXXX")" "${sandbox[@]}" \
    --allow-file-access-from-files --virtual-time-budget=5000 --dump-dom \
    "file://$dir/view.html" 2>"$dir/browser.txt" >"$dir/dom.html"
  sed -n '/<pre id="seen">/,/<\/pre>/p' "$dir/dom.html" |
    sed -e 's/.*<pre id="seen">//' -e 's/<\/pre>.*//' \
      -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&nbsp;/ /g' -e 's/&amp;/\&/g' |
    sed -E -e 's/[0-9]{2}:[0-9]{2}:[0-9]{2}     /HH:MM:SS     /' \
      -e 's|on [0-9]{2}/[0-9]{2}/[0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2}|on MM/DD/YYYY at HH:MM:SS|'
}

# expected COLOUR:MESSAGE...: what a reader should see for a log with these lines.
expected() {
  local item colour message last=""
  printf 'page\trgb(0, 0, 0)\ttitle is the start line\n'
  printf 'start\trgb(255, 255, 255)\tLog Started on MM/DD/YYYY at HH:MM:SS\n'
  printf 'break\nbreak\n'
  for item in "$@"; do
    colour=${item%%:*}
    message=${item#*:}
    printf 'line\trgb(%d, %d, %d)\tmonospace\tblock\tpre\tHH:MM:SS     %s\n' \
      "0x${colour:0:2}" "0x${colour:2:2}" "0x${colour:4:2}" "$message"
    last="HH:MM:SS     $message"
  done
  if [ -n "$last" ]; then printf 'last\tline\t%s\n' "$last"; else printf 'last\tFONT\n'; fi
}

# check_log LINES...: the run's log in the browser against the lines it should show.
check_log() {
  local log="$program_dir/log.html"
  if [ ! -s "$log" ]; then
    check_fail "no log.html"
    return
  fi
  head -c 8 "$log" | cmp -s - <(printf '<HTML>\r\n') ||
    check_fail "the file does not start with <HTML> and CR LF"
  tail -c 18 "$log" | cmp -s - <(printf '\r\n</BODY>\r\n</HTML>') || check_fail "the file does not end closed"
  browse "$program_dir" >"$program_dir/seen.txt"
  expected "$@" >"$program_dir/expected.txt"
  if ! diff -u "$program_dir/expected.txt" "$program_dir/seen.txt" >"$program_dir/diff.txt"; then
    check_fail "the browser shows something else (expected, then seen):"
    cat "$program_dir/diff.txt"
    [ -s "$program_dir/seen.txt" ] || tail -5 "$program_dir/browser.txt"
  fi
}


shutdown_lines=("CCCCCC:Shutting Down..." "CCCCCC:Shutting Down Window"
  "00FF00:Released Rendering Context" "00FF00:Released Device Context" "00FF00:Released HWND"
  "00FF00:Unregistered WNDCLASS" "CCCCCC:Window Shutdown Complete" "00FF00:Window Destroyed"
  "CCCCCC:Shutting Down Log")

# A complete run: Run, a few keys, Escape.
case_name="complete run"
if program_start && program_dialog && program_run && program_window; then
  program_keys Right Up 3 Down
  program_quit
  program_wait && program_check_exit 0
  check_log "CCCCCC:Using OpenGL" "00FF00:OpenGL window created" "${shutdown_lines[@]}"
else
  check_fail "the run did not reach its window"
fi
program_kill

# A complete run with a red line: fullscreen at 800x600, a size this 1280x1024 display lacks,
# falls back to a window.
case_name="complete run with the fall-back line"
if program_start && program_dialog && program_run_fullscreen && program_window; then
  program_quit
  program_wait && program_check_exit 0
  check_log "CCCCCC:Using OpenGL" \
    "FF0000:Fullscreen mode (800x600x16) not supported, using windowed mode " \
    "00FF00:OpenGL window created" "${shutdown_lines[@]}"
else
  check_fail "the run did not reach its window"
fi
program_kill

# A run killed while it draws: the lines written so far, and the page still closed.
case_name="run killed while drawing"
if program_start && program_dialog && program_run && program_window; then
  program_keys Left Left
  program_drawn || check_fail "no frame was drawn"
  program_kill KILL
  program_check_exit 137
  check_log "CCCCCC:Using OpenGL" "00FF00:OpenGL window created"
else
  check_fail "the run did not reach its window"
fi
program_kill

check_end "The browser shows every log as written: complete, with a red line, and killed part-way."
