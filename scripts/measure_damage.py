#!/usr/bin/python3
"""Measures the damage rating in one run and prints tables.

1. Damaged photos: the shared corpus' JPEG photos and, separately, camera-like encodings of the
   mate-backgrounds photos (the package the thresholds were fitted on; other seeds here) and
   thumbnail-sized encodings of them (80-240 pixels wide), each
   with one byte of its scan data overwritten at 10-90 %, a stretch of another photo's scan data
   spliced in at 30-70 %, and cut at 20-80 %. Truth: the first row whose djpeg decode differs
   from the intact decode by more than 2 levels. Mean (and median) absolute error of the rating,
   in points, for the decoder-only rating (the first in-scan warning, as the library rated before
   the content was read), for a peer build's library (PEER_BUILD_DIR, e.g. the main branch's) and
   for this build's; overwritten bytes in two groups: damage that lasts to the bottom and damage
   that ends where the decoder got back in step. With a peer: how many cases it missed (more
   than 2 points off) this build places, and on how many this build is worse.
2. Intact photos: every one at hand (corpus, the package's originals and encodings, the other
   wallpaper packages installed): how many rate above 0, and how many `kzcheck check --deep`
   calls suspect; for the peer build too.
3. Time on a 12-megapixel camera-like photo (one of them with an Exif thumbnail): the rating
   against a decode to grey at 1/8 scale, medians of interleaved rounds; the peer's in the same
   run.

Usage: scripts/measure_damage.py [BUILD_DIR [PEER_BUILD_DIR]]
  (default build/, configured and built if needed; the peer's enhance_probe and kzcheck must be
  built already)
"""

import glob
import os
import random
import statistics
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tools", "damage_calibration"))
import cases  # noqa: E402

PER_KIND = {"overwrite": 10, "splice": 5, "cut": 5}
SEED = 7331
EXTRA_INTACT = 8  # per package photo
MISSED = 2  # points of error beyond which a case counts as missed


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", TOP, "-B", build_dir, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j4", "--target", "enhance_probe", "kzcheck"],
                   check=True, stdout=subprocess.DEVNULL)


def old_rating(ev):
    if not ev["header_ok"]:
        return 100
    return cases.share(ev["height"], ev["clean_rows"])


def damage_table(title, intact, probes, rng, work):
    damaged = cases.make_cases(intact, rng, work, PER_KIND)
    paths = [c["path"] for c in damaged]
    ev = {name: cases.evidence(probe, paths) for name, probe in probes}
    print(f"\n== {title}: {len(intact)} photos, {len(damaged)} damaged copies ==")
    columns = ["decoder-only"] + [name for name, _ in probes]
    print(f"{'damage':20s} {'n':>5s} " + " ".join(f"{c:>14s} {'(median)':>9s}" for c in columns))
    for group in ["overwrite-lasting", "overwrite-local", "overwrite", "splice", "cut"]:
        subset = [c for c in damaged if c["group"] == group or c["kind"] == group]
        if not subset:
            continue
        errors = {c: [] for c in columns}
        first = ev[probes[0][0]]
        for c in subset:
            truth = cases.share(c["height"], c["truth"])
            errors["decoder-only"].append(abs(old_rating(first[c["path"]]) - truth))
            for name, _ in probes:
                errors[name].append(abs(ev[name][c["path"]]["rating"] - truth))
        print(f"{group:20s} {len(subset):5d} " + " ".join(
            f"{statistics.mean(errors[c]):14.2f} {statistics.median(errors[c]):9.1f}"
            for c in columns))
        if len(probes) > 1:
            missed = [i for i, e in enumerate(errors["peer"]) if e > MISSED]
            placed = [i for i in missed if errors["now"][i] <= MISSED]
            worse = [i for i, e in enumerate(errors["peer"]) if errors["now"][i] > e]
            print(f"{'':20s} the peer missed {len(missed)} (error > {MISSED} points); this build "
                  f"places {len(placed)} of them, is worse on {len(worse)}")


def shift_thresholds():
    """The shift thresholds (ratio, votes, votes of narrow pictures) as the library's calibration
    file holds them."""
    path = os.path.join(TOP, "src", "enhance", "content_break_calibration.cc")
    with open(path) as f:
        text = f.read()
    return tuple(float(text.split(name + " = ")[1].split("f;")[0])
                 for name in ("kShiftBreakThreshold", "kShiftVoteThreshold",
                              "kNarrowShiftVoteThreshold"))


def would_move(ev, thresholds):
    """Whether the shift evidence passes the thresholds anywhere: what the rating would call
    moved content, were there junk after the picture's last row."""
    ratio, votes = ev.get("shift", []), ev.get("shift_votes", [])
    limit = thresholds[2] if ev.get("shift_narrow") else thresholds[1]
    return any(ratio[r] > thresholds[0] or votes[r] > limit for r in range(1, len(ratio)))


def intact_table(groups, tools):
    print("\n== Intact photos: rated above 0, called suspect by kzcheck check --deep; and where "
          "the shift search would find content that moved, were the decoder to prove damage ==")
    thresholds = shift_thresholds()
    for tool_name, probe, kzcheck in tools:
        print(f"-- {tool_name}")
        total = [0, 0, 0, 0]
        for name, paths in groups:
            if not paths:
                continue
            ev = cases.evidence(probe, paths, "evidence-all-shifts" if tool_name == "now"
                                else "evidence")
            rated = [p for p in paths if ev[p]["rating"] > 0]
            moved = [p for p in paths if would_move(ev[p], thresholds)]
            run = subprocess.run([kzcheck, "check", "--deep"] + paths, capture_output=True,
                                 text=True)
            suspect = [line for line in run.stdout.splitlines() if line.startswith("suspect")]
            shown = f", moved if proven: {len(moved)}" if tool_name == "now" else ""
            print(f"{name:40s} {len(paths):5d} photos, rated > 0: {len(rated)}, suspect: "
                  f"{len(suspect)}{shown}")
            for line in suspect:
                print("    " + line)
            total = [total[0] + len(paths), total[1] + len(rated), total[2] + len(suspect),
                     total[3] + len(moved)]
        shown = f", moved if proven: {total[3]}" if tool_name == "now" else ""
        print(f"{'all':40s} {total[0]:5d} photos, rated > 0: {total[1]}, suspect: {total[2]} "
              f"(false-alarm rate {100.0 * total[2] / max(1, total[0]):.2f} %){shown}")


def time_table(probes, work):
    print("\n== Time on a 12-megapixel photo (ms, medians of 15 interleaved rounds) ==")
    source = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg"
    ppm = os.path.join(work, "twelve.ppm")
    subprocess.run(["convert-im6.q16", source, "-resize", "4000x3000^", "-gravity", "center",
                    "-extent", "4000x3000", ppm], check=True)
    print(f"{'file':24s} {'build':>6s} {'rating':>8s} {'grey 1/8':>9s} {'ratio':>6s} "
          f"{'decoder-only':>13s}")
    # A camera's 160x120 Exif thumbnail, which the rating compares the picture with.
    thumb = os.path.join(work, "twelve_thumb.jpg")
    subprocess.run(["convert-im6.q16", ppm, "-resize", "160x120!", "-quality", "75", thumb],
                   check=True)
    with open(thumb, "rb") as f:
        segment = cases.exif_thumbnail_segment(f.read())
    for quality, sample, with_thumbnail in [(90, "2x2", False), (85, "2x1", False),
                                            (90, "2x2", True)]:
        out = os.path.join(work, f"twelve_q{quality}_{sample}_{int(with_thumbnail)}.jpg")
        subprocess.run(["cjpeg", "-quality", str(quality), "-sample", sample, "-outfile", out, ppm],
                       check=True)
        if with_thumbnail:
            with open(out, "rb") as f:
                data = f.read()
            with open(out, "wb") as f:
                f.write(data[:2] + segment + data[2:])
        label = f"{sample} +thumbnail" if with_thumbnail else sample
        for _ in range(2):  # the builds take turns, twice, so that neither has the quiet moment
            for name, probe in probes:
                rating, grey, decoder_only = map(float, subprocess.run(
                    [probe, "time", out, "15"], capture_output=True, text=True,
                    check=True).stdout.split())
                print(f"4000x3000 q{quality} {label:13s} {name:>6s} {rating:8.2f} {grey:9.2f} "
                      f"{rating / grey:6.2f} {decoder_only:13.2f}")


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build"))
    build(build_dir)
    tools = [("now", os.path.join(build_dir, "bin", "enhance_probe"),
              os.path.join(build_dir, "bin", "kzcheck"))]
    if len(sys.argv) > 2:
        peer = os.path.abspath(sys.argv[2])
        tools.insert(0, ("peer", os.path.join(peer, "bin", "enhance_probe"),
                         os.path.join(peer, "bin", "kzcheck")))
    probes = [(name, probe) for name, probe, _ in tools]
    corpus = os.path.join(TOP, "..", "shared", "corpus", "jpeg")
    if not os.path.isdir(corpus):
        sys.exit(f"measure_damage: no corpus at {corpus}")
    rng = random.Random(SEED)
    work = cases.work_dir()

    corpus_photos = [p for p in sorted(glob.glob(os.path.join(corpus, "*.jpg")))
                     if cases.decodes_cleanly(p)]
    damage_table("Corpus photos", corpus_photos, probes, rng, work)

    package = []
    for i, photo in enumerate(cases.package_photos()):
        for v in range(2):
            package.append(cases.camera_variant(photo, rng, work, f"m{i}v{v}")[0])
    damage_table("Camera-like encodings of the mate-backgrounds photos", package, probes, rng,
                 work)

    # Thumbnail-sized encodings (a generator of their own, so that the tables above stay the same):
    # small pictures have thresholds of their own, and half the corpus photos are that small.
    small_rng = random.Random(SEED + 1)
    small_work = os.path.join(work, "small")  # the damaged copies' names repeat those above
    os.mkdir(small_work)
    thumbnails = [cases.thumbnail_variant(photo, small_rng, small_work, f"s{i}v{v}")
                  for i, photo in enumerate(cases.package_photos()) for v in range(2)]
    damage_table("Thumbnail-sized encodings of the mate-backgrounds photos", thumbnails, probes,
                 small_rng, small_work)
    small_extra = [cases.thumbnail_variant(photo, small_rng, small_work, f"u{i}v{v}")
                   for i, photo in enumerate(cases.package_photos()) for v in range(EXTRA_INTACT)]

    def clean(paths):
        return [p for p in sorted(paths) if cases.decodes_cleanly(p)]

    # More intact encodings of their own, for the false alarms only.
    extra = [cases.camera_variant(photo, rng, work, f"x{i}v{v}")[0]
             for i, photo in enumerate(cases.package_photos()) for v in range(EXTRA_INTACT)]
    others = clean(glob.glob("/usr/share/backgrounds/*.jpg") +
                   glob.glob("/usr/share/wallpapers/*/contents/images/*.jpg"))
    intact_table([("corpus", corpus_photos),
                  ("mate-backgrounds originals", cases.package_originals()),
                  ("mate-backgrounds camera-like encodings", package),
                  ("more camera-like encodings, intact only", extra),
                  ("thumbnail-sized encodings", thumbnails),
                  ("more thumbnail-sized encodings, intact only", small_extra),
                  ("other wallpaper packages", others)], tools)
    time_table(probes, work)
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
