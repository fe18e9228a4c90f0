#!/usr/bin/env bash
# Measures the enhancement library on the corpus photos in one run and prints tables:
#   1. enlargement: each photo of at least 256 pixels both ways halved, given nearly lossless and
#      as a camera preview, doubled by our library (JPEG out, as the service gets it), by its
#      Lanczos-3 alone and by `convert -filter Lanczos -resize 200%`; PSNR-Y and SSIM-Y of each
#      against the original, per photo, and a side-by-side crop (build/measure/);
#   2. damage rating: each photo, baseline and progressive (jpegtran), cut at 25/50/75 % of its
#      bytes; the rating against the true damaged share of rows: from the first row whose pixels,
#      decoded by djpeg, differ from the uncut file's by more than 2 levels;
#   3. similarity: every photo, whole and cut at 90 and 75 % of its bytes, against its own
#      thumbnail and every other one (a cut that leaves no clean rows cannot be judged);
#   4. time of one enlargement (Google Benchmark), ours and its Lanczos-3 alone in the same run,
#      with seconds per output megapixel: made-up 160x120 and 640x480 pictures and the corpus'
#      160x120 thumbnails and 640x480 photos; with PREVIOUS_BUILD_DIR, that build's benchmark too,
#      right after, on the same pictures (e.g. a build of the commit before a change).
# Usage: scripts/measure_enhance.sh [BUILD_DIR [PREVIOUS_BUILD_DIR]]
#        (default build/, configured and built if needed)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
previous=${2:-}
[ -z "$previous" ] || [ -x "$previous/bin/enhance_bench" ] ||
  { echo "measure_enhance: no $previous/bin/enhance_bench" >&2; exit 1; }
corpus=$top/../shared/corpus/jpeg
[ -d "$corpus" ] || { echo "measure_enhance: no corpus at $corpus" >&2; exit 1; }
if [ ! -x "$build/bin/enhance_probe" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target enhance_probe enhance_bench kz_image_enhance >/dev/null
probe=$build/bin/enhance_probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The enlargement is measured as /work/shared/design/measuring.md describes: the photo decoded by
# djpeg and cropped to even sides is the reference; halved by the exact 2x2 mean; given (a) nearly
# lossless (cjpeg -quality 95 -sample 1x1) and (b) as a camera preview (cjpeg -quality 85, 4:2:0);
# ImageMagick written at 16 bits and rounded here, then encoded by cjpeg at our output's quality
# and sampling; PSNR-Y and SSIM-Y over the whole picture.
measure_py=$(cat <<'PY'
import math, os, sys
import numpy as np
from PIL import Image, ImageDraw

def read_pnm(path):
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace(): pos += 1
        if data[pos:pos + 1] == b'#':
            while data[pos:pos + 1] != b'\n': pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace(): pos += 1
        fields.append(data[start:pos])
    w, h, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    ch = 3 if fields[0] == b'P6' else 1
    dtype = np.dtype('>u2') if maxval > 255 else np.uint8
    a = np.frombuffer(data[pos + 1:], dtype, count=w * h * ch).reshape(h, w, ch)
    return a.astype(np.float64), maxval

def write_pnm(path, a):
    a = np.asarray(a, np.uint8)
    ch = a.shape[2] if a.ndim == 3 else 1
    with open(path, 'wb') as f:
        f.write(b'%s\n%d %d\n255\n' % (b'P6' if ch == 3 else b'P5', a.shape[1], a.shape[0]))
        f.write(a.tobytes())

def luma(rgb):
    if rgb.shape[2] == 1: return rgb[..., 0]
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]

def psnr(a, b):
    return 10 * math.log10(255.0 ** 2 / np.mean((a - b) ** 2))

def gauss_valid(x, k):
    x = np.apply_along_axis(lambda r: np.convolve(r, k, 'valid'), 0, x)
    return np.apply_along_axis(lambda r: np.convolve(r, k, 'valid'), 1, x)

def ssim(a, b):
    k = np.exp(-0.5 * ((np.arange(11) - 5) / 1.5) ** 2); k /= k.sum()
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    ma, mb = gauss_valid(a, k), gauss_valid(b, k)
    va = gauss_valid(a * a, k) - ma * ma
    vb = gauss_valid(b * b, k) - mb * mb
    cov = gauss_valid(a * b, k) - ma * mb
    s = ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2))
    return float(s.mean())

def prepare(photo_ppm, ref_out, half_out):
    rgb, _ = read_pnm(photo_ppm)
    h, w = rgb.shape[0] // 2 * 2, rgb.shape[1] // 2 * 2
    rgb = rgb[:h, :w]
    write_pnm(ref_out, rgb)
    s = rgb[0::2, 0::2] + rgb[1::2, 0::2] + rgb[0::2, 1::2] + rgb[1::2, 1::2]
    write_pnm(half_out, np.floor(s / 4 + 0.5))

def round16(src, out):
    a, maxval = read_pnm(src)
    write_pnm(out, np.clip(np.floor(a * 255 / maxval + 0.5), 0, 255))

def table(work, names, crop_out):
    cols = [('new', 'new.jpg.ppm', 'ours'), ('old', 'old.jpg.ppm', 'Lanczos-3'),
            ('im', 'im.jpg.ppm', 'IM'), ('new.raw', 'new.pnm', 'ours'),
            ('old.raw', 'old.pnm', 'Lanczos-3'), ('im.raw', 'im.ppm', 'IM')]
    for kind, title in (('a', '(a) nearly lossless: q95 4:4:4'),
                        ('b', '(b) camera preview: q85 4:2:0')):
        print('-- %s; JPEG out at the input quality, then before encoding (.raw) --' % title)
        print('%-26s %9s' % ('photo', 'size') + ''.join(' %15s' % c[0] for c in cols) +
              ' %7s' % 'new-old')
        rows = []
        for n in names:
            ref = luma(read_pnm(os.path.join(work, n + '.ref.ppm'))[0])
            vals = []
            for _, suffix, _ in cols:
                got = read_pnm(os.path.join(work, '%s.%s.%s' % (n, kind, suffix)))[0]
                # The library's own pixels are YCbCr or grey: luma is their first channel.
                got = got[..., 0] if suffix.endswith('.pnm') else luma(got)
                vals.append((psnr(ref, got), ssim(ref, got)))
            rows.append(vals)
            print('%-26s %9s' % (n, '%dx%d' % (ref.shape[1], ref.shape[0])) +
                  ''.join(' %7.2f/%.4f' % v for v in vals) +
                  ' %+7.2f' % (vals[0][0] - vals[1][0]))
        arr = np.array(rows)
        for label, f in (('mean', np.mean), ('median', np.median)):
            print('%-36s' % label + ''.join(' %7.2f/%.4f' % (f(arr[:, i, 0]), f(arr[:, i, 1]))
                                           for i in range(len(cols))) +
                  ' %+7.2f' % f(arr[:, 0, 0] - arr[:, 1, 0]))
        d = arr[:, 0, 0] - arr[:, 1, 0]
        print('ours against Lanczos-3 (JPEG out): mean %+.2f dB, worst photo %+.2f dB; '
              'against ImageMagick: mean %+.2f dB' % (d.mean(), d.min(),
                                                     (arr[:, 0, 0] - arr[:, 2, 0]).mean()))
        print()
    # The first photo as a camera preview: a crop of Lanczos-3 beside ours and the original,
    # each pixel shown 2x2.
    n = names[0]
    parts = [('Lanczos-3', '%s.b.old.jpg.ppm' % n), ('learned', '%s.b.new.jpg.ppm' % n),
             ('original', '%s.ref.ppm' % n)]
    imgs = [read_pnm(os.path.join(work, p))[0].astype(np.uint8) for _, p in parts]
    h, w = imgs[0].shape[:2]
    ch, cw = min(h, 192), min(w, 256)
    y0, x0 = (h - ch) // 2, (w - cw) // 2
    sheet = Image.new('RGB', (3 * 2 * cw + 8, 2 * ch + 18), 'white')
    draw = ImageDraw.Draw(sheet)
    for i, ((label, _), img) in enumerate(zip(parts, imgs)):
        crop = img[y0:y0 + ch, x0:x0 + cw]
        if crop.shape[2] == 1: crop = np.repeat(crop, 3, axis=2)
        tile = Image.fromarray(np.ascontiguousarray(crop)).resize((2 * cw, 2 * ch),
                                                                   Image.NEAREST)
        sheet.paste(tile, (i * (2 * cw + 4), 18))
        draw.text((i * (2 * cw + 4) + 4, 3), '%s (%s, q85 4:2:0 preview)' % (label, n),
                  fill='black')
    sheet.save(crop_out)
    print('side by side: %s' % crop_out)

cmd = sys.argv[1]
if cmd == 'prepare': prepare(*sys.argv[2:5])
elif cmd == 'round16': round16(*sys.argv[2:4])
elif cmd == 'table': table(sys.argv[2], sys.argv[4:], sys.argv[3])
PY
)
py() { /usr/bin/python3 -c "$measure_py" "$@"; }
im=convert-im6.q16
command -v $im >/dev/null || im=convert

echo "== Enlargement: PSNR-Y (dB) / SSIM-Y against the original, halved then doubled =="
names=()
for f in "$corpus"/*.jpg; do
  read -r w h < <(identify -format '%w %h\n' "$f")
  [ "$w" -ge 256 ] && [ "$h" -ge 256 ] || continue
  b=$(basename "$f" .jpg)
  names+=("$b")
  djpeg -ppm "$f" >"$work/$b.photo.ppm"
  py prepare "$work/$b.photo.ppm" "$work/$b.ref.ppm" "$work/$b.half.ppm"
  cjpeg -quality 95 -sample 1x1 "$work/$b.half.ppm" >"$work/$b.a.jpg"
  cjpeg -quality 85 -sample 2x2 "$work/$b.half.ppm" >"$work/$b.b.jpg"
  for k in a b; do
    in=$work/$b.$k.jpg
    sample=1x1
    [ $k = b ] && sample=2x2
    "$probe" enlarge "$in" "$work/$b.$k.new.jpg" >/dev/null
    "$probe" enlarge "$in" "$work/$b.$k.old.jpg" lanczos >/dev/null
    "$probe" enlarged "$in" "$work/$b.$k.new.pnm"
    "$probe" enlarged "$in" "$work/$b.$k.old.pnm" lanczos
    q=$("$probe" quality "$in")
    $im "$in" -filter Lanczos -resize 200% -depth 16 "$work/$b.$k.im16.ppm"
    py round16 "$work/$b.$k.im16.ppm" "$work/$b.$k.im.ppm"
    cjpeg -quality "$q" -sample "$sample" "$work/$b.$k.im.ppm" >"$work/$b.$k.im.jpg"
    for m in new old im; do djpeg -ppm "$work/$b.$k.$m.jpg" >"$work/$b.$k.$m.jpg.ppm"; done
  done
done
mkdir -p "$build/measure"
py table "$work" "$build/measure/enlarge_side_by_side.png" "${names[@]}"
echo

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
if [ -n "$previous" ]; then
  echo "-- the previous build ($previous), same pictures --"
  "$previous/bin/enhance_bench" --benchmark_min_time=0.5 "${timed[@]}" 2>/dev/null |
    sed -e "s|$work/||" -e "s|$corpus/||"
fi
