"""Damaged JPEG cases made from real photos, and their ground truth.

Shared by the calibration (calibrate.py) and the measuring script (scripts/measure_damage.py):
- camera-like encodings of a photo (qualities 70-92, 4:2:2 or 4:2:0, some with restart markers,
  some with a date strip burnt in at the bottom, some with sensor noise), made with cjpeg;
- three kinds of damage: one byte of the scan data overwritten, a stretch of the scan data
  replaced by a stretch of another photo's scan data (a carver's wrong cluster), a cut;
- the truth: the first row whose djpeg decode differs from the intact decode by more than 2
  levels in any channel; the damaged share is (height - row) / height * 100, 100 when nothing
  decodes.
"""

import glob
import json
import math
import os
import random
import struct
import subprocess
import tempfile
import zlib

PACKAGE_PHOTOS = "/usr/share/backgrounds/mate/nature"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
PACKAGE_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages.txt")


def ensure_packages():
    """Installs what packages.txt lists (the wallpaper packages the photos come from, Python's
    numpy and PIL), when any is missing."""
    with open(PACKAGE_LIST) as f:
        wanted = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    missing = [p for p in wanted
               if subprocess.run(["dpkg", "-s", p], capture_output=True).returncode != 0]
    if missing:
        subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y"] + missing,
                       check=True)


try:
    import numpy as np
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    ensure_packages()
    import numpy as np
    from PIL import Image, ImageDraw, ImageFont


def package_photos():
    """The mate-backgrounds nature photos: the damage cases are made from these."""
    ensure_packages()
    return sorted(os.path.join(PACKAGE_PHOTOS, f) for f in os.listdir(PACKAGE_PHOTOS)
                  if f.lower().endswith(".jpg"))


def package_originals():
    """Every photo of the mate-backgrounds package as it ships them (some carry the thumbnail
    their editor wrote)."""
    ensure_packages()
    return [p for p in sorted(glob.glob("/usr/share/backgrounds/mate/*/*.jpg"))
            if decodes_cleanly(p)]


def decodes_cleanly(path):
    run = subprocess.run(["djpeg", "-outfile", os.devnull, path], capture_output=True)
    return run.returncode == 0 and not run.stderr


def other_wallpapers():
    """One JPEG per picture of the other wallpaper packages (the largest of the sizes a picture
    comes in), each decoding without a warning."""
    ensure_packages()
    pictures = glob.glob("/usr/share/backgrounds/*.jpg")
    for folder in sorted(glob.glob("/usr/share/wallpapers/*/contents/images")):
        sizes = glob.glob(os.path.join(folder, "*.jpg"))
        if sizes:
            pictures.append(max(sizes, key=os.path.getsize))
    return [p for p in sorted(pictures) if decodes_cleanly(p)]


def decode(path_or_bytes):
    """RGB (or grey) pixels as djpeg gives them with its defaults, or None."""
    data = path_or_bytes
    if isinstance(path_or_bytes, str):
        with open(path_or_bytes, "rb") as f:
            data = f.read()
    run = subprocess.run(["djpeg", "-pnm"], input=data, capture_output=True)
    out = run.stdout
    if not out.startswith((b"P5", b"P6")):
        return None
    fields, pos = [], 2
    while len(fields) < 3:
        while out[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not out[pos:pos + 1].isspace():
            pos += 1
        fields.append(int(out[start:pos]))
    pos += 1
    w, h, channels = fields[0], fields[1], 3 if out.startswith(b"P6") else 1
    pixels = np.frombuffer(out, dtype=np.uint8, count=w * h * channels, offset=pos)
    return pixels.reshape(h, w, channels)


def first_bad_row(intact, damaged):
    """The first row that differs by more than 2 levels; the height when none does."""
    if damaged is None or damaged.shape != intact.shape:
        return 0
    diff = np.abs(intact.astype(np.int16) - damaged.astype(np.int16)) > 2
    rows = np.nonzero(diff.any(axis=(1, 2)))[0]
    return int(rows[0]) if rows.size else intact.shape[0]


def share(height, row):
    return math.ceil(100 * (height - row) / height)


def scan_data_range(data):
    """(start, end) of the first scan's entropy-coded data: after SOS to the next non-RST
    marker."""
    i = 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        length = (data[i + 2] << 8) | data[i + 3]
        if data[i + 1] == 0xDA:
            start = i + 2 + length
            j = start
            while j + 1 < len(data):
                if data[j] == 0xFF and data[j + 1] != 0 and not 0xD0 <= data[j + 1] <= 0xD7:
                    return start, j
                j += 1
            return start, len(data)
        i += 2 + length
    return len(data), len(data)


def encode(img, workdir, name, quality, sample, restart=None):
    """The picture encoded by cjpeg as workdir/name.jpg; returns its path."""
    ppm = os.path.join(workdir, name + ".ppm")
    img.save(ppm)
    out = os.path.join(workdir, name + ".jpg")
    args = ["cjpeg", "-quality", str(quality), "-sample", sample, "-outfile", out]
    if restart:
        args[1:1] = ["-restart", restart]
    subprocess.run(args + [ppm], check=True)
    os.remove(ppm)
    return out


def exif_thumbnail_segment(thumbnail):
    """An APP1 Exif segment whose IFD1 holds thumbnail (JPEG bytes), as cameras write it."""
    ifd1 = 8 + 6  # after the TIFF header and an empty IFD0
    jpeg_at = ifd1 + 2 + 2 * 12 + 4
    tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<HI", 0, ifd1)
    tiff += struct.pack("<H", 2) + struct.pack("<HHII", 0x0201, 4, 1, jpeg_at) + \
        struct.pack("<HHII", 0x0202, 4, 1, len(thumbnail)) + struct.pack("<I", 0) + thumbnail
    body = b"Exif\x00\x00" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def add_exif_thumbnail(path, img, workdir, name, width):
    """Two files in three (chosen by name, not by a random draw) get an Exif thumbnail of img,
    width pixels wide at quality 75, 4:2:2: cameras write one, edited and phone files often not.
    Half of those are letterboxed into 4:3 with black bars, as some cameras do."""
    choice = zlib.crc32(name.encode())
    if choice % 3 == 0:
        return
    height = max(8, round(img.height * width / img.width))
    small = img.resize((width, height), Image.LANCZOS)
    if choice % 2 == 0 and height != width * 3 // 4:
        box = Image.new("RGB", (width, width * 3 // 4))
        if height > box.height:
            small = img.resize((round(img.width * box.height / img.height), box.height),
                               Image.LANCZOS)
        box.paste(small, ((box.width - small.width) // 2, (box.height - small.height) // 2))
        small = box
    thumb = encode(small, workdir, name + ".thumb", 75, "2x1")
    with open(thumb, "rb") as f:
        segment = exif_thumbnail_segment(f.read())
    os.remove(thumb)
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:2] + segment + data[2:])


def camera_variant(photo, rng, workdir, name, widths=None, samplings=None):
    """One camera-like encoding of photo; returns its path and a description. widths and
    samplings, where given, replace the usual choices (the draws from rng stay the same)."""
    width = rng.choice([640, 1024, 1280, 1600, 2048])
    quality = rng.randint(70, 92)
    sample = rng.choice(["2x1", "2x2"])
    if widths:
        width = widths[int(rng.random() * len(widths))]
    if samplings:
        sample = samplings[int(rng.random() * len(samplings))]
    restart = rng.choice([None, None, None, "1", "2", f"{rng.randint(4, 40)}B"])
    strip = rng.random() < 0.35
    noise = rng.random() < 0.5
    img = Image.open(photo).convert("RGB")
    height = round(img.height * width / img.width) // 2 * 2
    img = img.resize((width, height), Image.LANCZOS)
    if noise:
        a = np.asarray(img).astype(np.float32)
        a += np.random.default_rng(rng.randint(0, 1 << 30)).normal(0, 2.0, a.shape)
        img = Image.fromarray(np.clip(a + 0.5, 0, 255).astype(np.uint8))
    if strip:
        band = max(16, height // 14)
        draw = ImageDraw.Draw(img)
        draw.rectangle([0, height - band, width, height], fill=(0, 0, 0))
        font = ImageFont.truetype(FONT, int(band * 0.6))
        draw.text((width // 20, height - band + band // 6),
                  f"2026/{rng.randint(1, 12):02d}/{rng.randint(1, 28):02d} "
                  f"{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}  F{rng.randint(2, 11)}.0",
                  fill=(255, 200, 40), font=font)
    out = encode(img, workdir, name, quality, sample, restart)
    add_exif_thumbnail(out, img, workdir, name, 160)
    desc = f"{os.path.basename(photo)} {width}x{height} q{quality} {sample}" + \
        (f" rst{restart}" if restart else "") + (" strip" if strip else "") + \
        (" noise" if noise else "")
    return out, desc


def thumbnail_variant(photo, rng, workdir, name):
    """One encoding of photo the size of a camera's thumbnail or a small preview (80-240 pixels
    wide, qualities 55-98, mostly 4:4:4); returns its path."""
    width = rng.choice([80, 96, 100, 120, 160, 200, 240])
    quality = rng.randint(55, 98)
    sample = rng.choice(["1x1", "1x1", "2x1", "2x2"])
    img = Image.open(photo).convert("RGB")
    img = img.resize((width, max(8, round(img.height * width / img.width))), Image.LANCZOS)
    out = encode(img, workdir, name, quality, sample)
    add_exif_thumbnail(out, img, workdir, name, max(16, width * 2 // 3))
    return out


def overwrite(data, rng):
    start, end = scan_data_range(data)
    pos = start + int((end - start) * rng.uniform(0.10, 0.90))
    out = bytearray(data)
    value = rng.randrange(256)
    while value == out[pos]:
        value = rng.randrange(256)
    out[pos] = value
    return bytes(out)


def splice(data, donor, rng):
    start, end = scan_data_range(data)
    d_start, d_end = scan_data_range(donor)
    pos = start + int((end - start) * rng.uniform(0.30, 0.70))
    length = min(rng.randint(4096, 32768), (end - pos) // 2, d_end - d_start - 1)
    src = rng.randint(d_start, d_end - length)
    return data[:pos] + donor[src:src + length] + data[pos + length:]


def cut(data, rng):
    start, end = scan_data_range(data)
    return data[:start + int((end - start) * rng.uniform(0.20, 0.80))]


def make_cases(intact_paths, rng, workdir, per_kind):
    """Damaged copies of each intact file: (kind, path, truth row, height, group)."""
    cases = []
    for i, path in enumerate(intact_paths):
        with open(path, "rb") as f:
            data = f.read()
        reference = decode(data)
        height = reference.shape[0]
        others = [p for p in intact_paths if p != path] or [path]
        for kind, count in per_kind.items():
            for n in range(count):
                if kind == "overwrite":
                    damaged = overwrite(data, rng)
                elif kind == "splice":
                    with open(rng.choice(others), "rb") as f:
                        damaged = splice(data, f.read(), rng)
                else:
                    damaged = cut(data, rng)
                decoded = decode(damaged)
                row = first_bad_row(reference, decoded)
                if row >= height:
                    continue  # the change did not show (it hit padding bits)
                group = kind
                if kind == "overwrite":
                    tail = first_bad_row(reference[-8:], None if decoded is None
                                         else decoded[-8:])
                    group = "overwrite-lasting" if tail < 8 else "overwrite-local"
                out = os.path.join(workdir, f"d{i}_{kind}{n}.jpg")
                with open(out, "wb") as f:
                    f.write(damaged)
                cases.append({"kind": kind, "group": group, "path": out, "truth": row,
                              "height": height, "source": path})
    return cases


def evidence(probe, paths, command="evidence"):
    """The probe's evidence lines, by path (with "evidence-all-shifts", the shift evidence of
    every file, not only where the decoder proved damage)."""
    result = {}
    for i in range(0, len(paths), 200):
        run = subprocess.run([probe, command] + paths[i:i + 200], capture_output=True,
                             text=True, check=True)
        for line in run.stdout.splitlines():
            record = json.loads(line)
            result[record["file"]] = record
    return result


RELATIVE_FLOOR = 1.0  # kRelativeFloor in content_break.h


def relative(offset):
    """Each row's evidence over the picture's second strongest row's (at least the floor)."""
    ordered = sorted(offset)
    second = max(ordered[-2] if len(ordered) > 1 else 0.0, RELATIVE_FLOOR)
    return [v / second for v in offset]


AGREEMENT_FLOOR = 1.0 / 3.0  # kAgreementFloor in agreement.h


def agreement_products(ev, limits):
    """Per MCU row, the product of the shares of their limits (offset, thumbnail move, unlike the
    thumbnail, misread block, coefficient outlier) that at least two of the searches (edges,
    thumbnail, coefficients) reach there, each at least the floor; 0 elsewhere, and in files with
    restart markers (mirrors AgreementRow)."""
    mh, height = ev["mcu_height"], ev["height"]
    if not ev["header_ok"] or ev["restart_interval"] > 0 or mh <= 0 or height <= 0:
        return []
    rows = (height + mh - 1) // mh
    shares = [[0.0, 0.0, 0.0] for _ in range(rows)]
    off_limit, move_limit, unlike_limit, misread_limit, outlier_limit = limits

    def note(row, search, evidence, limit):
        if 0 <= row < rows and limit > 0 and evidence / limit >= AGREEMENT_FLOOR:
            shares[row][search] = max(shares[row][search], evidence / limit)

    for r in range(1, len(ev["offset"])):
        note(r, 0, ev["offset"][r], off_limit)
    compared, move, at, _ = ev.get("thumbnail", (0, 0.0, -1, 0.0))
    if compared:
        note(at, 1, move, move_limit)
        unlike, unlike_row = ev.get("garbage", (0.0, -1))
        note(unlike_row, 1, unlike, unlike_limit)
    evidence, top = ev.get("misread", (0.0, -1))
    if top >= 0:
        note(top // mh, 2, evidence, misread_limit)
    for _, ratio, top in ev.get("outliers", []):
        if top >= 0:
            note(top // mh, 2, ratio, outlier_limit)
    return [math.prod(s for s in row if s > 0) if sum(1 for s in row if s > 0) >= 2 else 0.0
            for row in shares]


def misread_limit(ev, misread):
    """The misread-block threshold of the picture's kind: (other pictures up to a megapixel, small
    ones, those over a megapixel)."""
    return misread[1] if ev["small"] else misread[2] if ev.get("large") else misread[0]


def agreement_limits(ev, plain, small, coarse, outlier, thumbnail, misread, garbage):
    """The plain limits AgreementRow counts this picture's searches against."""
    k = 1 if ev["small"] else 0
    offset = (small[0] if ev["small"] else plain)[0]
    if ev["coarse"]:
        offset *= coarse[1] if ev["restart_interval"] else coarse[0]
    return offset, thumbnail[k][0], garbage[k][0], misread_limit(ev, misread), outlier[k]


def agreement_peak(ev, plain, proven, restart, restart_plain, shift, small, coarse, outlier,
                   whole_row, thumbnail, misread, garbage, agreement=math.inf):
    """The largest product of agreeing searches' shares over the picture's rows, for the
    thresholds locate takes (the agreement's own aside)."""
    limits = agreement_limits(ev, plain, small, coarse, outlier, thumbnail, misread, garbage)
    return max(agreement_products(ev, limits) + [0.0])


def locate(ev, plain, proven, restart, restart_plain, shift, small, coarse=(1.0, 1.0),
           outlier=(math.inf, math.inf), whole_row=math.inf,
           thumbnail=((math.inf, math.inf, math.inf), (math.inf, math.inf, math.inf)),
           misread=(math.inf, math.inf, math.inf),
           garbage=((math.inf, math.inf), (math.inf, math.inf)), agreement=math.inf):
    """The first bad row the library reports for this evidence, these (offset, relative)
    thresholds, these (ratio, votes, votes of narrow pictures) shift thresholds, the (plain,
    proven) pair for small pictures, the factors on the pairs for pictures read at 1/4 or 1/8,
    without restart markers and with them, the thresholds on a coefficient outlier's ratio
    (other pictures, small ones), the threshold on a small picture's whole-row evidence and the
    (plain move, plain step, proven move) thresholds on the evidence against the thumbnail (other
    pictures, small ones), the thresholds on the misread-block evidence (other pictures, small ones, those over a megapixel)
    and the (plain, proven) pairs on how far the picture stops resembling its thumbnail (other
    pictures, small ones) and the threshold on the product of agreeing searches' shares (mirrors
    LocateDamage)."""
    if not ev["header_ok"]:
        return 0
    limits = agreement_limits(ev, plain, small, coarse, outlier, thumbnail, misread, garbage)
    if ev["small"]:
        plain, proven = small
    if ev["coarse"]:
        f = coarse[1] if ev["restart_interval"] else coarse[0]
        plain, proven, restart, restart_plain = [(t[0] * f, t[1] * f)
                                                 for t in (plain, proven, restart, restart_plain)]
    offset = ev["offset"]
    rel = relative(offset)
    rows = len(offset)

    def first(t, lo):
        for r in range(max(lo, 1), rows):
            if offset[r] > t[0] or rel[r] > t[1]:
                return r
        return -1

    clean = ev["clean_rows"]
    decoder_damage = clean < ev["height"]
    short_intervals = ev["small"] and ev["restart_interval"]
    row = -1 if short_intervals else \
        first(plain if ev["restart_interval"] == 0 else restart_plain, 1)
    if ev["small"] and ev["restart_interval"] == 0:
        whole = ev.get("whole_row", [])
        for r in range(1, len(whole) if row < 0 else min(row, len(whole))):
            if whole[r] > whole_row:
                row = r
                break
    certain = decoder_damage or ev.get("data_runs_on") or ev.get("syntax_row", -1) >= 0 or \
        ev.get("impossible_row", -1) >= 0
    compared, against, at, step = ev.get("thumbnail", (0, 0.0, -1, 0.0))
    plain_move, plain_step, proven_move = thumbnail[1 if ev["small"] else 0]
    parts = against > proven_move if certain else against > plain_move and step > plain_step
    if compared and parts and (row < 0 or at < row):
        row = at
    unlike, unlike_row = ev.get("garbage", (0.0, -1))
    unlike_plain, unlike_proven = garbage[1 if ev["small"] else 0]
    if compared and unlike > (unlike_proven if certain else unlike_plain) and \
            (row < 0 or unlike_row < row):
        row = unlike_row
    agreeing = [r for r, p in enumerate(agreement_products(ev, limits)) if p > agreement]
    if agreeing and (row < 0 or agreeing[0] < row):
        row = agreeing[0]
    if decoder_damage or ev["trailing_junk"]:
        lo = 1
        if decoder_damage and ev["restart_interval"] > 0 and ev["mcu_columns"] > 0:
            warned = clean // ev["mcu_height"]
            lo = warned - (ev["restart_interval"] + ev["mcu_columns"] - 1) // ev["mcu_columns"] - 1
        p = -1 if short_intervals and not decoder_damage else \
            first(restart if ev["restart_interval"] > 0 else proven, lo)
        if p >= 0 and (row < 0 or p < row):
            row = p
        votes = shift[2] if ev.get("shift_narrow") else shift[1]
        moved = [r for r in range(1, len(ev["shift"]))
                 if ev["shift"][r] > shift[0] or ev["shift_votes"][r] > votes]
        if moved and (row < 0 or moved[0] < row):
            row = moved[0]
    for name in ("impossible_row", "syntax_row"):  # damage wherever it lies
        if ev.get(name, -1) >= 0:
            found = ev[name] // ev["mcu_height"]
            if row < 0 or found < row:
                row = found
    bad = clean
    if row >= 0:
        bad = min(bad, max(0, row * ev["mcu_height"] - (1 if ev["chroma_blends_rows"] else 0)))
    limit = outlier[1] if ev["small"] else outlier[0]
    for _, ratio, top in ev.get("outliers", []):
        if ratio > limit and 0 <= top < bad:
            bad = top
    evidence, top = ev.get("misread", (0.0, -1))
    if evidence > misread_limit(ev, misread) and 0 <= top < bad:
        bad = top
    if ev.get("data_runs_on") and bad == ev["height"] and max(offset[1:] + [0.0]) > 0:
        strongest = max(range(1, rows), key=lambda r: (offset[r], -r))
        bad = max(0, strongest * ev["mcu_height"] - (1 if ev["chroma_blends_rows"] else 0))
    return bad


def intact_peaks(ev):
    """The strongest offset evidence anywhere in an intact picture, itself and relative."""
    return max(ev["offset"] + [0.0]), max(relative(ev["offset"]) + [0.0])


def outlier_peak(ev):
    """The strongest coefficient outlier's ratio in an intact picture."""
    return max([o[1] for o in ev.get("outliers", [])] + [0.0])


def whole_row_peak(ev):
    """The strongest evidence that a whole MCU row steps alike, in an intact picture."""
    return max(ev.get("whole_row", []) + [0.0])


def shift_peaks(ev):
    """The strongest shift evidence anywhere in an intact picture (from row 1 on): ratio, votes."""
    return max(ev["shift"][1:] + [0.0]), max(ev["shift_votes"][1:] + [0.0])


def work_dir():
    return tempfile.mkdtemp(prefix="kzdamage.")
