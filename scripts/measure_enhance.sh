#!/usr/bin/env bash
# Measures the enhancement library on the corpus photos in one run and prints tables:
#   1. enlargement: each photo halved (ImageMagick, default filter, quality 92), then doubled by
#      our library (JPEG out, as the service gets it) and by our resampler alone, and by
#      `convert -filter Lanczos -resize 200%` (lossless PNG, and JPEG at our output's quality);
#      PSNR of each against the original, all decoded and compared by ImageMagick's `compare`;
#   2. damage rating: each photo, baseline and progressive (jpegtran), cut at 25/50/75 % of its
#      bytes; the rating against the true damaged share of rows: from the first row whose pixels,
#      decoded by djpeg, differ from the uncut file's by more than 2 levels;
#   3. similarity: every photo, whole and cut at 90 and 75 % of its bytes, against its own
#      thumbnail and every other one (a cut that leaves no clean rows cannot be judged);
#   4. time of one enlargement (Google Benchmark): made-up 160x120 and 640x480 pictures and the
#      corpus' 160x120 thumbnails and 640x480 photos.
# Usage: scripts/measure_enhance.sh [BUILD_DIR]   (default build/, configured and built if needed)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
corpus=$top/../shared/corpus/jpeg
[ -d "$corpus" ] || { echo "measure_enhance: no corpus at $corpus" >&2; exit 1; }
if [ ! -x "$build/bin/enhance_probe" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target enhance_probe enhance_bench kz_image_enhance >/dev/null
probe=$build/bin/enhance_probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 | awk '{print $1}' || true; }

echo "== Enlargement: PSNR (dB) against the original, halved then doubled =="
printf '%-26s %9s %8s %8s %8s %8s %8s\n' photo size ours.jpg ours.raw im.png im.jpg q
for f in "$corpus"/*.jpg; do
  b=$(basename "$f" .jpg)
  convert "$f" -resize 50% -quality 92 "$work/$b.half.jpg"
  "$probe" enlarge "$work/$b.half.jpg" "$work/$b.ours.jpg" >/dev/null
  "$probe" resize "$work/$b.half.jpg" "$work/$b.raw.pnm"
  q=$("$probe" quality "$work/$b.half.jpg")
  convert "$work/$b.half.jpg" -filter Lanczos -resize 200% "$work/$b.im.png"
  convert "$work/$b.half.jpg" -filter Lanczos -resize 200% -quality "$q" "$work/$b.im.jpg"
  printf '%-26s %9s %8s %8s %8s %8s %8s\n' "$b" "$(identify -format %wx%h "$f")" \
    "$(psnr "$f" "$work/$b.ours.jpg")" "$(psnr "$f" "$work/$b.raw.pnm")" \
    "$(psnr "$f" "$work/$b.im.png")" "$(psnr "$f" "$work/$b.im.jpg")" "$q"
done

# First row (of H) whose pixels differ by more than 2 levels between two PPM/PGM files.
first_bad_row() {
  python3 - "$1" "$2" <<'PY'
import sys
def read(path):
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos+1].isspace(): pos += 1
        if data[pos:pos+1] == b'#':
            while data[pos:pos+1] != b'\n': pos += 1
            continue
        start = pos
        while not data[pos:pos+1].isspace(): pos += 1
        fields.append(data[start:pos])
    w, h = int(fields[1]), int(fields[2])
    ch = 3 if fields[0] == b'P6' else 1
    return w, h, ch, data[pos+1:]
w, h, ch, a = read(sys.argv[1])
w2, h2, ch2, b = read(sys.argv[2])
stride = w * ch
bad = h
if (w, h, ch) == (w2, h2, ch2):
    for y in range(h):
        ra, rb = a[y*stride:(y+1)*stride], b[y*stride:(y+1)*stride]
        if len(rb) < stride or any(abs(x - z) > 2 for x, z in zip(ra, rb)):
            bad = y
            break
else:
    bad = 0
print(bad, h)
PY
}

echo
echo "== Damage rating against the true damaged share of rows (%) =="
printf '%-26s %-5s %5s %8s %8s\n' photo mode cut rating true
for f in "$corpus"/*.jpg; do
  b=$(basename "$f" .jpg)
  jpegtran -progressive -copy all "$f" >"$work/$b.prog.jpg"
  for mode in base prog; do
    src=$f
    [ $mode = prog ] && src=$work/$b.prog.jpg
    djpeg -pnm "$src" >"$work/$b.$mode.pnm"
    size=$(stat -c %s "$src")
    for cut in 25 50 75; do
      head -c $((size * cut / 100)) "$src" >"$work/$b.$mode.$cut.jpg"
      rating=$("$probe" damage "$work/$b.$mode.$cut.jpg" | awk '{print $1}')
      if djpeg -pnm "$work/$b.$mode.$cut.jpg" >"$work/$b.$mode.$cut.pnm" 2>/dev/null ||
         [ -s "$work/$b.$mode.$cut.pnm" ]; then
        read -r bad h < <(first_bad_row "$work/$b.$mode.pnm" "$work/$b.$mode.$cut.pnm")
        truth=$(( (100 * (h - bad) + h - 1) / h ))
      else
        truth=100
      fi
      printf '%-26s %-5s %4s%% %8s %8s\n' "$b" "$mode" "$cut" "$rating" "$truth"
    done
  done
done

echo
echo "== Similarity: correlation of each photo (whole or cut) with each thumbnail =="
photos=()
for f in "$corpus"/*.jpg; do
  b=$(basename "$f" .jpg)
  exiftool -b -ThumbnailImage "$f" >"$work/$b.thumb.jpg" 2>/dev/null || true
  [ -s "$work/$b.thumb.jpg" ] && photos+=("$b")
done
self_min=2 cross_max=-2 wrong=0 judged=0
printf '%-26s %-26s %5s %7s %8s %8s\n' photo thumbnail cut rating corr similar
for p in "${photos[@]}"; do
  size=$(stat -c %s "$corpus/$p.jpg")
  for cut in 100 90 75; do
    head -c $((size * cut / 100)) "$corpus/$p.jpg" >"$work/$p.sim$cut.jpg"
    rating=$("$probe" damage "$work/$p.sim$cut.jpg" | awk '{print $1}')
    for t in "${photos[@]}"; do
      read -r corr similar comparable < <("$probe" similar "$work/$p.sim$cut.jpg" "$work/$t.thumb.jpg")
      if [ "$comparable" = 0 ]; then
        [ "$p" = "$t" ] && printf '%-26s %-26s %4s%% %7s %8s %8s\n' "$p" "$t (own)" "$cut" \
          "$rating" - "no clean rows to judge"
        continue
      fi
      judged=$((judged + 1))
      if [ "$p" = "$t" ]; then
        printf '%-26s %-26s %4s%% %7s %8s %8s\n' "$p" "$t (own)" "$cut" "$rating" "$corr" "$similar"
        [ "$similar" = 1 ] || wrong=$((wrong + 1))
        self_min=$(python3 -c "print(min($self_min, $corr))")
      else
        [ "$similar" = 0 ] || { wrong=$((wrong + 1)); echo "  false match: $p vs $t ($corr)"; }
        cross_max=$(python3 -c "print(max($cross_max, $corr))")
      fi
    done
  done
done
echo "lowest own-thumbnail correlation: $self_min; highest other-thumbnail correlation: $cross_max;" \
  "wrong verdicts: $wrong of $judged judged pairs"

echo
echo "== Time of one enlargement =="
timed=()
for p in "${photos[@]}"; do
  [ "$(identify -format %wx%h "$work/$p.thumb.jpg")" = 160x120 ] && timed+=("$work/$p.thumb.jpg")
done
for f in "$corpus"/*.jpg; do
  [ "$(identify -format %wx%h "$f")" = 640x480 ] && timed+=("$f")
done
"$build/bin/enhance_bench" --benchmark_min_time=0.5 "${timed[@]}" 2>/dev/null |
  sed -e "s|$work/||" -e "s|$corpus/||"
