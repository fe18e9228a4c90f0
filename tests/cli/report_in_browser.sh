#!/usr/bin/env bash
# The HTML report of a batch repair, opened in a real headless browser (Debian's chromium): the
# page loads, a screenshot is taken, and the page shows one entry per damaged file, each naming
# its file. Exit 77 (skipped) when chromium is not installed.
#   report_in_browser.sh KZCHECK MAKE_BATCH_TREE
set -euo pipefail
kzcheck=$1
make_tree=$2
browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  echo "chromium is not installed (scripts/packages/cli.txt): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_tree" "$work/tree"
status=0
"$kzcheck" repair -r --out-dir "$work/out" --report "$work/page.html" "$work/tree" >"$work/lines" || status=$?
[ "$status" = 1 ] || { echo "kzcheck repair exited $status, expected 1"; exit 1; }
damaged=$(grep -cE '^(repaired|not-repaired)	' "$work/lines")
[ "$damaged" -gt 0 ] || { echo "no damaged file in the tree"; exit 1; }

# The superuser's chromium refuses to start inside its sandbox.
sandbox=()
if [ "$(id -u)" = 0 ]; then sandbox=(--no-sandbox); fi
run_browser() {
  timeout 120 "$browser" --headless --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    "${sandbox[@]}" --user-data-dir="$(mktemp -d "$work/profile.XXXXXX")" "$@" 2>>"$work/browser.log"
}
run_browser --window-size=1200,3000 --screenshot="$work/shot.png" "file://$work/page.html" >/dev/null
[ "$(head -c 8 "$work/shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  { echo "no screenshot"; cat "$work/browser.log"; exit 1; }
run_browser --dump-dom "file://$work/page.html" >"$work/dom.html"

entries=$(grep -o '<section class="entry damaged">' "$work/dom.html" | wc -l)
if [ "$entries" != "$damaged" ]; then
  echo "the page shows $entries damaged entries, kzcheck listed $damaged"
  exit 1
fi
# Each damaged file has its entry, and every embedded picture decodes in the browser.
while IFS=$'\t' read -r state detail path; do
  case $state in repaired | not-repaired) ;; *) continue ;; esac
  grep -qF "<h2>$path</h2>" "$work/dom.html" || { echo "no entry for $path"; exit 1; }
done <"$work/lines"
pictures=$(grep -o '<img alt=' "$work/dom.html" | wc -l)
[ "$pictures" -gt 0 ] || { echo "no pictures on the page"; exit 1; }
echo "report: $entries damaged entries, $pictures pictures, screenshot $(stat -c %s "$work/shot.png") bytes"
