#!/usr/bin/env bash
# kzcheck over whole folders against the tools people use for the job, measured in one run:
#   1. a tree of >= 2,000 real pictures (the shared corpus copied many times, some of them cut
#      short, and the large photos of the mate-backgrounds package): `kzcheck check -r` against
#      `find | xargs -P$(nproc) -n 16 jpeginfo -c` and a single `jpeginfo -c` over the same
#      JPEGs, and the damaged set of the batch against that of `kzcheck check FILE` per file;
#   2. one large photo: `kzcheck check` against a plain libjpeg decode (`djpeg`);
#   3. 100,000 small files: peak memory and the time to the first line.
# Builds a Release build in build-bench/; works in a temporary folder (or $KZ_BENCH_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cores=$(nproc)
photos=/usr/share/backgrounds/mate
corpus=$top/../shared/corpus
for tool in jpeginfo djpeg hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench_kzcheck: $tool is missing (scripts/setup)"; exit 1; }
done
[ -d "$photos" ] || { echo "bench_kzcheck: $photos is missing (mate-backgrounds)"; exit 1; }
[ -d "$corpus/jpeg" ] || { echo "bench_kzcheck: $corpus is missing"; exit 1; }

cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DKZ_BUILD_TESTS=OFF \
  -DKZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build-bench" -j 4 --target kzcheck kz_image_enhance >/dev/null
kzcheck=$top/build-bench/bin/kzcheck

work=${KZ_BENCH_DIR:-$(mktemp -d)}
[ -n "${KZ_BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
tree=$work/tree
rm -rf "$tree"
mkdir -p "$tree"

echo "== 1. a tree of real pictures"
for copy in $(seq 1 120); do
  dir=$tree/card$((copy % 12))/batch$copy
  mkdir -p "$dir"
  cp "$corpus"/jpeg/*.jpg "$corpus"/gif/*.gif "$dir"/
  # A few cut short, as recovered files often are.
  if [ $((copy % 4)) = 0 ]; then
    for f in "$corpus"/jpeg/*.jpg; do
      size=$(stat -c %s "$f")
      head -c $((size * 2 / 3)) "$f" >"$dir/cut_$(basename "$f")"
    done
  fi
done
for copy in $(seq 1 12); do
  mkdir -p "$tree/photos$copy"
  find "$photos" -name '*.jpg' -exec cp {} "$tree/photos$copy/" \;
done
jpegs=$(find "$tree" -name '*.jpg' | wc -l)
all=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)
echo "files: $all ($jpegs JPEG), $((bytes / 1000000)) MB"
find "$tree" -type f -exec cat {} + >/dev/null  # warm the page cache

find "$tree" -name '*.jpg' -print0 | sort -z >"$work/jpegs"
# Medians of 7 runs each: the machine is shared, and single runs move with its load.
hyperfine --warmup 1 --runs 7 -i --export-json "$work/tree.json" \
  "$kzcheck check -r $tree" \
  "xargs -0 -P$cores -n 16 jpeginfo -c <$work/jpegs" \
  "xargs -0 jpeginfo -c <$work/jpegs" >/dev/null
python3 - "$work/tree.json" "$all" "$jpegs" "$cores" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
runs = [r["median"] for r in results]
cpu = [r["user"] + r["system"] for r in results]  # means; they move less with the load
all_files, jpegs, cores = sys.argv[2:5]
print(f"kzcheck check -r (all {all_files} files, {cores} workers): {runs[0]:.3f} s, CPU {cpu[0]:.1f} s")
print(f"xargs -P{cores} -n 16 jpeginfo -c ({jpegs} JPEGs):  {runs[1]:.3f} s, CPU {cpu[1]:.1f} s")
print(f"one jpeginfo -c ({jpegs} JPEGs):                   {runs[2]:.3f} s, CPU {cpu[2]:.1f} s")
print(f"ratio to xargs jpeginfo: {runs[0] / runs[1]:.2f} (goal <= 1.0)")
print(f"ratio to one jpeginfo:   {runs[0] / runs[2]:.2f} (goal <= 0.5)")
PY

"$kzcheck" check -r "$tree" 2>/dev/null | grep -P '^damaged\t' | cut -f2- | sort >"$work/batch-damaged" || true
find "$tree" -type f -print0 | sort -z | xargs -0 -n 1 -P "$cores" "$kzcheck" check 2>/dev/null |
  grep -P '^damaged\t' | cut -f2- | sort >"$work/single-damaged" || true
if cmp -s "$work/batch-damaged" "$work/single-damaged"; then
  echo "damaged set: the same as kzcheck check per file ($(wc -l <"$work/batch-damaged") files)"
else
  echo "damaged set DIFFERS from kzcheck check per file:"
  diff "$work/batch-damaged" "$work/single-damaged" | head -20
  exit 1
fi
xargs -0 jpeginfo -c <"$work/jpegs" 2>/dev/null | grep -cE 'WARNING|ERROR' |
  sed 's/^/jpeginfo flags (warnings included): /' || true

echo "== 2. one large photo"
large=$(find "$photos" -name '*.jpg' -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
echo "picture: $large ($(stat -c %s "$large") bytes)"
hyperfine -N --warmup 3 --runs 30 --export-json "$work/single.json" \
  "$kzcheck check --jobs 1 $large" "djpeg -outfile /dev/null $large" >/dev/null
python3 - "$work/single.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
k, d = runs[0]["median"], runs[1]["median"]
print(f"kzcheck check: {k*1000:.1f} ms, djpeg: {d*1000:.1f} ms (medians), ratio {k/d:.3f} (goal <= 1.05)")
PY

echo "== 3. 100,000 small files"
small=$work/small
rm -rf "$small"
python3 - "$small" "$corpus/jpeg/Canon_40D.jpg" <<'PY'
import os, sys
root, source = sys.argv[1], sys.argv[2]
data = open(source, "rb").read()
for folder in range(100):
    path = os.path.join(root, f"f{folder:03d}")
    os.makedirs(path)
    for n in range(1000):
        with open(os.path.join(path, f"img{n:04d}.jpg"), "wb") as out:
            out.write(data)
PY
find "$small" -type f -exec cat {} + >/dev/null
/usr/bin/time -f '%M %e' -o "$work/small.time" "$kzcheck" check -r "$small" >/dev/null 2>&1 || true
read -r rss seconds <"$work/small.time"
/usr/bin/time -f '%M' -o "$work/one.time" "$kzcheck" check "$corpus/jpeg/Canon_40D.jpg" >/dev/null 2>&1 || true
python3 - "$kzcheck" "$small" <<'PY'
import subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen([sys.argv[1], "check", "-r", sys.argv[2]], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
child.stdout.readline()
first = time.monotonic() - start
for _ in child.stdout:
    pass
child.wait()
total = time.monotonic() - start
print(f"first line after {first*1000:.0f} ms of {total:.2f} s")
PY
echo "100,000 files in $seconds s; peak RSS $((rss / 1024)) MiB (one file: $(($(cat "$work/one.time") / 1024)) MiB)"
