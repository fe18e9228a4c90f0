#!/usr/bin/env bash
# The service under a soak: 1000 mixed requests (path requests and in-memory exchanges of damaged
# JPEGs and GIFs) sent first one after another, then by 4 peers at once; every result of the
# concurrent round must equal the serial one. The service's resident memory, threads and open
# descriptors are sampled along the way, and again 2 s after the last request; the peer that
# hosts the service (kzpeer host) is sampled beside it as the reference of the same run.
#
#   scripts/bench_soak.sh [REQUESTS] [PEERS]      (defaults 1000 and 4; build/ must be built)
#
# Exits non-zero when a concurrent result differs from the serial one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$top/build/bin
requests=${1:-1000}
peers=${2:-4}
for tool in KZImgRepair kzpeer; do
  [ -x "$bin/$tool" ] || { echo "bench_soak: build first (missing $bin/$tool)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'kill -INT "$host" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir "$XDG_DATA_HOME" "$work/in"

# The pictures: a camera-style JPEG with an Exif thumbnail, cut in its main picture, and a
# two-frame GIF cut in its second frame.
cd "$work/in"
convert rose: -resize 800x528! -quality 90 photo.jpg
convert photo.jpg -resize 160x160 thumb.jpg
exiftool -q -overwrite_original '-ThumbnailImage<=thumb.jpg' photo.jpg
head -c $(($(stat -c %s photo.jpg) * 6 / 10)) photo.jpg > damaged.jpg
convert -size 64x48 xc:red xc:blue -loop 0 anim.gif
head -c $(($(stat -c %s anim.gif) - 40)) anim.gif > damaged.gif

# Request i: path or memory (every other one), JPEG or GIF (every other pair).
request() {  # request I FOLDER -> one result line
  local i=$1 folder=$2 kind ext
  if [ $(((i / 2) % 2)) -eq 0 ]; then kind=0 ext=jpg; else kind=2 ext=gif; fi
  if [ $((i % 2)) -eq 0 ]; then
    cp "$work/in/damaged.$ext" "$folder/r$i.$ext"
    # The published values are the last request's, whichever peer sent it: the copy itself is
    # what this request gave.
    "$bin/kzpeer" repair "$folder/r$i.$ext" >/dev/null 2>&1 || true
    local copy=$folder/r${i}_Repaired.$ext
    if [ -f "$copy" ]; then echo "$i path $(basename "$copy") $(md5sum < "$copy" | cut -c1-32)"
    else echo "$i path none"; fi
  else
    local out
    out=$("$bin/kzpeer" memory "$work/in/damaged.$ext" --kind $kind --type ".$ext" --id "$i" \
          -o "$folder/m$i.$ext" 2>&1 | tr '\n' ' ') || true
    local sum=none
    [ -f "$folder/m$i.$ext" ] && sum=$(md5sum < "$folder/m$i.$ext" | cut -c1-32)
    echo "$i memory $sum $out"
  fi
}

sample() {  # sample LABEL: the service's and the hosting peer's RSS, threads, descriptors
  local label=$1 p
  for p in "$service" "$host"; do
    local rss threads fds
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$p/status")
    threads=$(awk '/^Threads/ {print $2}' "/proc/$p/status")
    fds=$(ls "/proc/$p/fd" | wc -l)
    printf '%-28s %-12s rss %7.1f MiB  threads %3d  fds %3d\n' "$label" \
      "$([ "$p" = "$service" ] && echo service || echo peer)" "$(echo "$rss / 1024" | bc -l)" \
      "$threads" "$fds"
  done
}

"$bin/kzpeer" host > "$work/host.log" 2>&1 &
host=$!
for _ in $(seq 200); do
  service=$(pgrep -P "$host" -x KZImgRepair || true)
  [ -n "$service" ] && "$bin/kzpeer" registry >/dev/null 2>&1 && break
  sleep 0.05
done
[ -n "${service:-}" ] || { echo "bench_soak: the service did not start" >&2; exit 1; }
sleep 1
sample "idle"

mkdir "$work/serial"
start=$(date +%s.%N)
for i in $(seq 0 $((requests - 1))); do request "$i" "$work/serial"; done > "$work/serial.txt"
serial_s=$(echo "$(date +%s.%N) - $start" | bc)
sample "after $requests serial"

mkdir "$work/concurrent"
start=$(date +%s.%N)
for p in $(seq 0 $((peers - 1))); do
  (for i in $(seq "$p" "$peers" $((requests - 1))); do request "$i" "$work/concurrent"; done) \
    > "$work/concurrent.$p.txt" &
done
wait $(jobs -p | grep -vx "$host")
concurrent_s=$(echo "$(date +%s.%N) - $start" | bc)
sample "after $requests by $peers peers"
sleep 2
sample "2 s after the last request"
if [ -n "${KZ_SOAK_SMAPS:-}" ]; then
  awk '/^[0-9a-f]+-/ {name=$6} /^Rss:/ && $2 > 1024 {print $2 " kB " name}' "/proc/$service/smaps"
fi

# Every peer opens a preview window of the one title, and a notification goes to the first such
# window found, which with several peers may be another's: notifications are compared as the
# round's whole set, each request's reply and bytes one by one.
split_notifications() {  # FILE -> FILE.replies (sorted by request), FILE.notes (sorted)
  sed -E 's/notification: [A-Za-z]+ id=[0-9]+ //g' "$1" | sort -n > "$1.replies"
  grep -oE 'notification: [A-Za-z]+ id=[0-9]+' "$1" | sort > "$1.notes" || true
}
cat "$work"/concurrent.*.txt > "$work/concurrent.txt"
split_notifications "$work/serial.txt"
split_notifications "$work/concurrent.txt"
printf 'serial %.1f s, %d peers %.1f s\n' "$serial_s" "$peers" "$concurrent_s"
echo "results: $(grep -c ' path r' "$work/serial.txt") path copies," \
  "$(grep -c 'repaired=1' "$work/serial.txt") memory replies in the serial round"
echo "results: $(wc -l < "$work/serial.txt.notes") notifications in each round"
if diff -q "$work/serial.txt.replies" "$work/concurrent.txt.replies" >/dev/null &&
   diff -q "$work/serial.txt.notes" "$work/concurrent.txt.notes" >/dev/null; then
  echo "results: all $requests concurrent results equal the serial ones"
else
  echo "results: DIFFER from the serial round:" >&2
  diff "$work/serial.txt.replies" "$work/concurrent.txt.replies" | head -10 >&2
  diff "$work/serial.txt.notes" "$work/concurrent.txt.notes" | head -10 >&2
  exit 1
fi
