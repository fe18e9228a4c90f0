#!/usr/bin/env bash
# Times `kzcheck check` against `jpeginfo -c` on the same large photos in the same run: every
# JPEG of 12 megapixels or more from the wallpaper packages, baseline and progressive ones apart.
# Prints hyperfine's means and the ratio kzcheck / jpeginfo for each group.
#   scripts/measure_check_speed.sh [RUNS]   (default 10)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
runs=${1:-10}
dir=build-bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target kzcheck >/dev/null

baseline=() progressive=()
while IFS= read -r -d '' f; do
  read -r w h kind < <(identify -format '%w %h %[interlace]\n' "$f" 2>/dev/null | head -1)
  [ $((w * h)) -ge 12000000 ] || continue
  if [ "$kind" = JPEG ]; then progressive+=("$f"); else baseline+=("$f"); fi
done < <(find /usr/share/wallpapers /usr/share/backgrounds -name '*.jpg' -size +1M -print0 | sort -z)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
measure() {  # measure NAME FILES...
  local name=$1; shift
  [ $# -gt 0 ] || { echo "$name: no photos"; return; }
  hyperfine -N -w 2 -r "$runs" --export-json "$work/$name.json" \
    "$dir/bin/kzcheck check $*" "jpeginfo -c $*" >/dev/null
  python3 - "$work/$name.json" "$name" "$#" <<'PY'
import json, sys
a, b = (r["mean"] for r in json.load(open(sys.argv[1]))["results"])
print(f"{sys.argv[2]} ({sys.argv[3]} photos): kzcheck check {a*1000:.0f} ms, "
      f"jpeginfo -c {b*1000:.0f} ms, ratio {a/b:.2f}")
PY
}
measure baseline "${baseline[@]}"
measure progressive "${progressive[@]}"
