#!/usr/bin/python3
"""Measures the damage rating in one run and prints tables.

1. Damaged photos: the shared corpus' JPEG photos and, separately, camera-like encodings of the
   mate-backgrounds photos (the package the thresholds were fitted on; other seeds here), each
   with one byte of its scan data overwritten at 10-90 %, a stretch of another photo's scan data
   spliced in at 30-70 %, and cut at 20-80 %. Truth: the first row whose djpeg decode differs
   from the intact decode by more than 2 levels. Mean (and median) absolute error of the rating,
   in points, for the decoder-only rating (the first in-scan warning, as the library rated before
   the content was read) and for the library's rating; overwritten bytes in two groups: damage
   that lasts to the bottom and damage that ends where the decoder got back in step.
2. Intact photos: every one at hand (corpus, the package's originals and encodings, the other
   wallpaper packages installed): how many rate above 0, and how many `kzcheck check --deep`
   calls suspect.
3. Time on a 12-megapixel camera-like photo: the rating against a decode to grey at 1/8 scale,
   medians of interleaved rounds.

Usage: scripts/measure_damage.py [BUILD_DIR]   (default build/, configured and built if needed)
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


def damage_table(title, intact, probe, rng, work):
    damaged = cases.make_cases(intact, rng, work, PER_KIND)
    ev = cases.evidence(probe, [c["path"] for c in damaged])
    print(f"\n== {title}: {len(intact)} photos, {len(damaged)} damaged copies ==")
    print(f"{'damage':20s} {'n':>5s} {'before':>8s} {'(median)':>9s} {'now':>8s} {'(median)':>9s}")
    for group in ["overwrite-lasting", "overwrite-local", "overwrite", "splice", "cut"]:
        subset = [c for c in damaged if c["group"] == group or c["kind"] == group]
        if not subset:
            continue
        before, now = [], []
        for c in subset:
            truth = cases.share(c["height"], c["truth"])
            before.append(abs(old_rating(ev[c["path"]]) - truth))
            now.append(abs(ev[c["path"]]["rating"] - truth))
        print(f"{group:20s} {len(subset):5d} {statistics.mean(before):8.2f} "
              f"{statistics.median(before):9.1f} {statistics.mean(now):8.2f} "
              f"{statistics.median(now):9.1f}")


def intact_table(groups, probe, kzcheck):
    print("\n== Intact photos: rated above 0, called suspect by kzcheck check --deep ==")
    total = [0, 0, 0]
    for name, paths in groups:
        if not paths:
            continue
        ev = cases.evidence(probe, paths)
        rated = [p for p in paths if ev[p]["rating"] > 0]
        run = subprocess.run([kzcheck, "check", "--deep"] + paths, capture_output=True,
                             text=True)
        suspect = [line for line in run.stdout.splitlines() if line.startswith("suspect")]
        print(f"{name:40s} {len(paths):5d} photos, rated > 0: {len(rated)}, suspect: "
              f"{len(suspect)}")
        for line in suspect:
            print("    " + line)
        total = [total[0] + len(paths), total[1] + len(rated), total[2] + len(suspect)]
    print(f"{'all':40s} {total[0]:5d} photos, rated > 0: {total[1]}, suspect: {total[2]} "
          f"(false-alarm rate {100.0 * total[2] / max(1, total[0]):.2f} %)")


def time_table(probe, work):
    print("\n== Time on a 12-megapixel photo (ms, medians of 15 interleaved rounds) ==")
    source = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg"
    ppm = os.path.join(work, "twelve.ppm")
    subprocess.run(["convert-im6.q16", source, "-resize", "4000x3000^", "-gravity", "center",
                    "-extent", "4000x3000", ppm], check=True)
    print(f"{'file':28s} {'rating':>8s} {'grey 1/8':>9s} {'ratio':>6s} {'decoder-only':>13s}")
    for quality, sample in [(90, "2x2"), (85, "2x1")]:
        out = os.path.join(work, f"twelve_q{quality}_{sample}.jpg")
        subprocess.run(["cjpeg", "-quality", str(quality), "-sample", sample, "-outfile", out, ppm],
                       check=True)
        rating, grey, decoder_only = map(float, subprocess.run(
            [probe, "time", out, "15"], capture_output=True, text=True, check=True).stdout.split())
        print(f"4000x3000 q{quality} {sample:17s} {rating:8.2f} {grey:9.2f} {rating / grey:6.2f} "
              f"{decoder_only:13.2f}")


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build"))
    build(build_dir)
    probe = os.path.join(build_dir, "bin", "enhance_probe")
    kzcheck = os.path.join(build_dir, "bin", "kzcheck")
    corpus = os.path.join(TOP, "..", "shared", "corpus", "jpeg")
    if not os.path.isdir(corpus):
        sys.exit(f"measure_damage: no corpus at {corpus}")
    rng = random.Random(SEED)
    work = cases.work_dir()

    corpus_photos = [p for p in sorted(glob.glob(os.path.join(corpus, "*.jpg")))
                     if cases.decodes_cleanly(p)]
    damage_table("Corpus photos", corpus_photos, probe, rng, work)

    package = []
    for i, photo in enumerate(cases.package_photos()):
        for v in range(2):
            package.append(cases.camera_variant(photo, rng, work, f"m{i}v{v}")[0])
    damage_table("Camera-like encodings of the mate-backgrounds photos", package, probe, rng,
                 work)

    def clean(paths):
        return [p for p in sorted(paths) if cases.decodes_cleanly(p)]

    others = clean(glob.glob("/usr/share/backgrounds/*.jpg") +
                   glob.glob("/usr/share/wallpapers/*/contents/images/*.jpg"))
    intact_table([("corpus", corpus_photos),
                  ("mate-backgrounds originals",
                   clean(glob.glob("/usr/share/backgrounds/mate/*/*.jpg"))),
                  ("mate-backgrounds camera-like encodings", package),
                  ("other wallpaper packages", others)], probe, kzcheck)
    time_table(probe, work)
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
