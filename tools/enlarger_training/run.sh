#!/usr/bin/env bash
# Trains the enhancement library's learned enlarger from scratch and writes its weights to
# src/enhance/learned_enlarger_weights.cc: installs the Debian packages it needs (Python, torch and
# the wallpaper packages whose photos it learns from; packages.txt beside this script),
# trains the network for clean and for compressed previews side by side (about an hour each on
# two cores: torch asked for three threads keeps four cores busy), with the first layer's
# thresholds scaled by the quantiser (--shrink), and writes the file with the packages' versions
# and the check figures in its header. Same seeds, same photos, same result
# (up to torch's own thread scheduling).
# Usage: tools/enlarger_training/run.sh [WORK_DIR]   (default build/enlarger_training/)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$top/tools/enlarger_training
work=${1:-$top/build/enlarger_training}
"$top/scripts/setup" "$here/packages.txt"
mkdir -p "$work"

# The packages the photos come from, with their versions, for the generated file's header.
: >"$work/packages.txt"
while read -r kind path; do
  [ "$kind" = train ] || [ "$kind" = check ] || continue
  [ -f "$path" ] || { echo "run.sh: $path is missing" >&2; exit 1; }
  dpkg -S "$path" | cut -d: -f1
done <"$here/photos.txt" | sort -u | while read -r package; do
  echo "$package $(dpkg-query -W -f='${Version}' "$package")" >>"$work/packages.txt"
done

pids=()
for band in high low; do
  /usr/bin/python3 "$here/train.py" --band "$band" --photos "$here/photos.txt" \
    --out "$work/$band.npz" --threads 2 --steps 15000 --variants 6 --shrink \
    >"$work/$band.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || { echo "run.sh: training failed, see $work/*.log" >&2; exit 1; }
done
/usr/bin/python3 "$here/export.py" "$work/high.npz" "$work/low.npz" "$work/packages.txt" \
  "$top/src/enhance/learned_enlarger_weights.cc"
cat "$work/high.npz.txt" "$work/low.npz.txt"
echo "run.sh: wrote src/enhance/learned_enlarger_weights.cc"
