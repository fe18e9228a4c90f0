#!/usr/bin/env bash
# Measures kzcheck salvage in one run and prints a table per photo and cut, then summaries:
#   photos: every JPEG of ../shared/corpus/jpeg/ as it is, and the real photos of the
#   mate-backgrounds package (installed by scripts/setup); one without an Exif thumbnail gets a
#   camera-like one (160x120, quality 85, 4:2:0, black bars where the aspect is not 4:3) embedded
#   by exiftool;
#   cuts: each photo cut at 30, 50 and 70 % of its bytes;
#   PSNR-Y against the intact photo's decode (djpeg) of
#     salvage  kzcheck salvage's output (its default fill),
#     grey     (a) what a decoder shows, written by the same encoder (kzcheck salvage --fill grey),
#     thumb    (b) the embedded picture alone, placed and scaled over the whole picture by the same
#              resampler and written by the same encoder (salvage_probe preview-only),
#   all three JPEGs at the quality and sampling of the photo's own tables; also grey.raw, the
#   decoder's output itself;
#   time: kzcheck salvage per output megapixel, beside djpeg decoding the same cut file.
# Usage: scripts/measure_salvage.sh [BUILD_DIR]   (default build/, configured and built if needed)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
corpus=$top/../shared/corpus/jpeg
"$top/scripts/setup"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 4 --target kzcheck salvage_probe >/dev/null
kzcheck=$build/bin/kzcheck
probe=$build/bin/salvage_probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3

photos=()
[ -d "$corpus" ] && photos+=("$corpus"/*.jpg) || echo "measure_salvage: no corpus at $corpus" >&2
photos+=(/usr/share/backgrounds/mate/nature/*.jpg)

# A camera-like thumbnail where the photo has none: 160x120, the scene letterboxed or
# pillarboxed on black.
prepare() {  # prepare SRC DST
  cp "$1" "$2"
  case $1 in "$corpus"/*) return ;; esac
  if [ -z "$(exiftool -b -ThumbnailImage "$2" 2>/dev/null | head -c 1)" ]; then
    convert "$2" -auto-orient -resize 160x120 -background black -gravity center -extent 160x120 \
      -quality 85 -sampling-factor 2x2 "$work/thumb.jpg"
    exiftool -q -overwrite_original '-ThumbnailImage<='"$work/thumb.jpg" "$2"
  fi
}

results=$work/results.tsv
: >"$results"
salvage_ns=0 djpeg_ns=0 out_pixels=0
for src in "${photos[@]}"; do
  name=$(basename "$src" .jpg)
  photo=$work/$name.jpg
  prepare "$src" "$photo"
  djpeg -pnm "$photo" >"$work/$name.ref.pnm"
  size=$(stat -c %s "$photo")
  for cut in 30 50 70; do
    damaged=$work/$name.$cut.jpg
    head -c $((size * cut / 100)) "$photo" >"$damaged"
    base=$work/$name.$cut
    rm -f "$base".*.jpg
    t0=$(date +%s%N)
    line=$("$kzcheck" salvage "$damaged" -o "$base.salvage.jpg" 2>"$base.note" || true)
    t1=$(date +%s%N)
    djpeg -pnm "$damaged" >"$base.grey.raw.pnm" 2>/dev/null || true  # exit 2 after a warning
    t2=$(date +%s%N)
    "$kzcheck" salvage "$damaged" -o "$base.grey.jpg" --fill grey >/dev/null 2>&1 || true
    "$probe" preview-only "$damaged" "$base.thumb.jpg" >/dev/null 2>&1 || true
    if [ -s "$base.salvage.jpg" ]; then
      salvage_ns=$((salvage_ns + t1 - t0))
      djpeg_ns=$((djpeg_ns + t2 - t1))
      out_pixels=$((out_pixels + $(identify -format '%w*%h' "$base.salvage.jpg")))
    fi
    printf '%s\t%s\t%s\t%s\n' "$name" "$cut" "$(printf '%s' "${line:-none}" | tr '\t' '|')" "$(tr '\n' ' ' <"$base.note")" \
      >>"$results"
  done
done

"$py" - "$work" "$results" "$salvage_ns" "$djpeg_ns" "$out_pixels" <<'PY'
import subprocess, sys, statistics
import numpy as np

work, results, salvage_ns, djpeg_ns, out_pixels = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:])

def read_pnm(path):
    data = open(path, 'rb').read()
    if not data.startswith((b'P5', b'P6')): raise ValueError(f'{path}: no PNM picture')
    fields, pos = [], 0
    while len(fields) < 4:
        if pos >= len(data): raise ValueError(f'{path}: cut short')
        while data[pos:pos + 1].isspace(): pos += 1
        if data[pos:pos + 1] == b'#':
            while data[pos:pos + 1] != b'\n': pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace(): pos += 1
        fields.append(data[start:pos])
    w, h = int(fields[1]), int(fields[2])
    ch = 3 if fields[0] == b'P6' else 1
    a = np.frombuffer(data[pos + 1:pos + 1 + w * h * ch], np.uint8).reshape(h, w, ch)
    return a.astype(np.float64)

def luma(a):
    if a.shape[2] == 1: return a[..., 0]
    return 0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2]

def decode(path):
    try:
        out = subprocess.run(['djpeg', '-pnm', path], capture_output=True, check=False).stdout
    except OSError:
        return None
    if not out: return None
    tmp = path + '.pnm'
    open(tmp, 'wb').write(out)
    return read_pnm(tmp)

def psnr(ref, a):
    if a is None or a.shape != ref.shape: return None
    mse = np.mean((luma(ref) - luma(a)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255 ** 2 / mse)

fmt = lambda v: '   n/a' if v is None else f'{v:6.2f}'
print('== PSNR-Y (dB) against the intact decode; cut = share of the file\'s bytes kept ==')
print(f'{"photo":28} {"cut":>4} {"kept":>11} {"fill":>8} {"salvage":>7} {"grey":>6} {"thumb":>6} '
      f'{"grey.raw":>8} {"vs.thumb":>8}')
gains, worse, compared, skipped = [], [], 0, []
for row in open(results):
    name, cut, line, note = (row.rstrip('\n').split('\t') + [''] * 4)[:4]
    base = f'{work}/{name}.{cut}'
    ref = read_pnm(f'{work}/{name}.ref.pnm')
    fields = line.split('|')
    kept, fill = '-', '-'
    if fields[0] == 'salvaged':
        kept, fill = fields[1], fields[2].replace('fill=', '')
    s = psnr(ref, decode(base + '.salvage.jpg')) if fields[0] == 'salvaged' else None
    g = psnr(ref, decode(base + '.grey.jpg'))
    t = psnr(ref, decode(base + '.thumb.jpg'))
    try:
        graw = psnr(ref, read_pnm(base + '.grey.raw.pnm'))
    except (OSError, IndexError, ValueError):
        graw = None
    gain = None if s is None or t is None else s - t
    print(f'{name[:28]:28} {cut:>3}% {kept:>11} {fill:>8} {fmt(s):>7} {fmt(g)} {fmt(t)} '
          f'{fmt(graw):>8} {fmt(gain):>8}')
    if fields[0] != 'salvaged':
        skipped.append(f'{name} {cut}%: {line}')
        continue
    if fill == 'crop':
        skipped.append(f'{name} {cut}%: cut to {kept} rows (no embedded picture); PSNR over the '
                       'whole picture does not apply')
        continue
    compared += 1
    # 0.005 dB: the figures are printed to two decimals.
    if g is not None and s < g - 0.005: worse.append(f'{name} {cut}%: below grey by {g - s:.2f} dB')
    if t is not None and s < t - 0.005: worse.append(f'{name} {cut}%: below thumb by {t - s:.2f} dB')
    if gain is not None: gains.append(gain)

print()
print(f'compared: {compared} file-cuts; salvage below grey or thumb: {len(worse)}')
for w in worse: print('  ' + w)
if gains:
    print(f'gain over the embedded picture alone (b): mean {statistics.mean(gains):.2f} dB, '
          f'median {statistics.median(gains):.2f} dB, min {min(gains):.2f} dB, '
          f'max {max(gains):.2f} dB over {len(gains)} file-cuts')
print('not compared:')
for s in skipped: print('  ' + s)
if out_pixels:
    mp = out_pixels / 1e6
    print(f'time: kzcheck salvage {salvage_ns / 1e6 / mp:.1f} ms per output megapixel; djpeg '
          f'decoding the same cut files {djpeg_ns / 1e6 / mp:.1f} ms per megapixel '
          f'(ratio {salvage_ns / max(djpeg_ns, 1):.2f}); {mp:.1f} megapixels written')
PY
