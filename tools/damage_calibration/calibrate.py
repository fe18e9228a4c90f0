#!/usr/bin/python3
"""Fits the content-break thresholds of the damage rating and writes
src/enhance/content_break_calibration.cc.

Data: camera-like encodings of the photos of the mate-backgrounds package, each damaged by
overwritten bytes, spliced stretches and cuts (see cases.py); for the intact side also those
photos as they are, and the photos of the other wallpaper packages (plasma, ukui, lomiri), as
they are and in several camera-like and thumbnail-sized encodings each. The packages are
installed when missing. Never the shared corpus: that is where the rating is measured.

Fit: the plain thresholds (on the evidence and on the evidence over the picture's second
strongest row's) sit a margin above the strongest any intact picture of their kind (without
restart markers, or with them) shows, so that no intact picture is called damaged; of the
margins tried, the one with the smallest mean rating error wins. The proven thresholds (used only where the decoder
proved damage) may go down to the intact peak of their kind of file, never below: a picture with
harmless junk after its last row must still rate 0. So may the shift threshold (searched only
there, and only without restart markers), fitted with the plain pair. The pairs are fitted on
pictures read at half size or whole (up to 4 MP); larger ones, read at 1/4 or 1/8 (whose evidence
counts a candidate's weakest piece, not all of them pooled), have every pair scaled by a factor of
their kind: the larger ratio of their intact peaks to the finer readings'. The thresholds on a
coefficient outlier's ratio (small pictures and the others) sit a margin above the intact peak of
their kind, fitted next (an outlier only ever adds a row above); so is the threshold on a small
picture's evidence that a whole MCU row steps alike; and last the pairs on the evidence against
the camera's thumbnail (two encodings in three carry one, see cases.py; the package's photos as
they ship count for the peaks too): the plain threshold a margin above the intact peak of every
kind, the one where the decoder or the walk proved damage down to the peak of its kind; then the
pairs on how far a picture stops resembling its thumbnail: the plain threshold a margin above
the intact peak of its kind (small pictures, the others), the proven one down to that peak;
last the threshold on the product of the shares that searches agreeing on a row reach, a margin
above the largest of any intact picture.

Usage: tools/damage_calibration/calibrate.py BUILD_DIR   (needs BUILD_DIR/bin/enhance_probe)
"""

import math
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402

VARIANTS_PER_PHOTO = 10
# More encodings per photo for the intact side only: an intact picture's strongest evidence has a
# long tail (most of all with restart markers), which a few dozen pictures do not show.
INTACT_ONLY_PER_PHOTO = 80
PER_KIND = {"overwrite": 8, "splice": 4, "cut": 3}
# And per photo of the other wallpaper packages, from a generator of their own: their scenes
# differ from the 12 above, and a peak drawn from a few scenes misses the tail of others.
OTHER_INTACT_ONLY_PER_PHOTO = 8
# And as many again from another generator (the draws above stay the same): a fresh encoding of
# one of them reached a misread block's evidence of 16.7, above the peak of the 336 above (11.9).
MORE_OTHER_INTACT_ONLY_PER_PHOTO = 8
# The shift is also searched in files whose MCU is 8 pixels wide (4:4:4, grey) and in pictures a
# few hundred pixels wide, which the encodings above never are: more intact-only encodings of
# those kinds for its peak alone, from a generator of their own (the draws above stay the same).
SHIFT_ONLY_PER_PHOTO = 20
SHIFT_ONLY_WIDTHS = [256, 320, 480, 640, 800, 1024, 1600]
SHIFT_ONLY_SAMPLINGS = ["1x1", "1x1", "2x1", "2x2"]
# Small pictures (a camera's thumbnail) are read at full size and judged by a pair of their own,
# fitted on thumbnail-sized encodings (cases.thumbnail_variant), damaged and intact-only, from a
# generator of their own.
SMALL_DAMAGED_PER_PHOTO = 8
SMALL_INTACT_ONLY_PER_PHOTO = 40
# And of the other wallpaper packages' photos, from a generator of their own: a scene's band
# that lies along an MCU row's edge in a thumbnail steps like an offset from the row's start.
OTHER_SMALL_INTACT_ONLY_PER_PHOTO = 24
# Pictures above 4 MP are read at 1/4 (or 1/8), where their intact peaks are higher than the
# finer readings' the thresholds are fitted on: intact-only encodings that large, from a generator
# of their own, give the factor that scales every pair for them (with the wallpapers as they are).
COARSE_PER_PHOTO = 3
COARSE_WIDTHS = [2600, 3200, 4000]
# Camera-like encodings 128-320 pixels wide, intact only, about half of them with restart markers:
# for the restart peaks where they are not small (read whole, as restart files up to 4 MP are),
# the small pair's where they are, and the shift's.
TINY_PER_PHOTO = 20
TINY_WIDTHS = [128, 160, 200, 256, 320]
# An intact picture of the measuring set showed 1.02 times the strongest intact evidence seen here:
# the tail is long, so the margin starts well above it.
PLAIN_MARGINS = [1.5, 1.75, 2.0, 2.5, 3.0]
PROVEN_MARGINS = [1.0, 1.05, 1.15, 1.3, 1.5]
# The shift is searched only where the decoder proved damage, but junk after the last row proves
# nothing: the threshold never goes below the intact peak.
SHIFT_MARGINS = [1.0, 1.15, 1.3, 1.5, 2.0, 3.0]
# A coefficient outlier is looked for in every picture up to 4 MP, intact or not, and its ratio
# has a long tail over intact pictures (a few blocks decide it; 2,280 fresh ones peaked 3 % above
# these): the margin starts well above the peak.
OUTLIER_MARGINS = [1.5, 1.75, 2.0, 2.5]
# The whole-row evidence of intact thumbnails has a long tail too (a scene's edge may lie along an
# MCU edge).
WHOLE_ROW_MARGINS = [1.5, 1.75, 2.0, 2.5, 3.0]
# The evidence against the thumbnail is read in every picture that has one.
THUMBNAIL_MARGINS = [1.5, 1.75, 2.0, 2.5]
THUMBNAIL_STEP_MARGIN = 1.5
MISREAD_MARGINS = [1.5, 1.75, 2.0, 2.5]
THUMBNAIL_PROVEN_MARGINS = [1.0, 1.15, 1.3, 1.5]
# How far a picture stops resembling its thumbnail is read in every picture that has one.
GARBAGE_MARGINS = [1.5, 1.75, 2.0, 2.5]
GARBAGE_PROVEN_MARGINS = [1.0, 1.15, 1.3, 1.5]
# Searches agreeing on a row are judged in every picture without restart markers.
AGREEMENT_MARGINS = [1.5, 1.75, 2.0, 2.5]
SEED = 20261223


def mean_error(damaged, evidence, thresholds):
    total = 0.0
    for c in damaged:
        bad = cases.locate(evidence[c["path"]], *thresholds)
        total += abs(cases.share(c["height"], bad) - cases.share(c["height"], c["truth"]))
    return total / max(1, len(damaged))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    probe = os.path.join(sys.argv[1], "bin", "enhance_probe")
    rng = random.Random(SEED)
    work = cases.work_dir()
    intact = []
    photos = cases.package_photos()
    for i, photo in enumerate(photos):
        for v in range(VARIANTS_PER_PHOTO):
            path, _ = cases.camera_variant(photo, rng, work, f"p{i}v{v}")
            intact.append(path)
    damaged = cases.make_cases(intact, rng, work, PER_KIND)
    others = cases.other_wallpapers()
    # The photos as the package ships them too: finer steps than a camera's leave a sharp detail
    # standing alone among the coefficients.
    intact.extend(photos)
    for i, photo in enumerate(others):
        intact.append(photo)
        intact.append(cases.camera_variant(photo, rng, work, f"w{i}")[0])
    for i, photo in enumerate(photos):
        for v in range(INTACT_ONLY_PER_PHOTO):
            intact.append(cases.camera_variant(photo, rng, work, f"x{i}v{v}")[0])
    for seed, prefix, count in ((SEED + 5, "o", OTHER_INTACT_ONLY_PER_PHOTO),
                                (SEED + 7, "m", MORE_OTHER_INTACT_ONLY_PER_PHOTO)):
        other_rng = random.Random(seed)
        for i, photo in enumerate(others):
            for v in range(count):
                intact.append(cases.camera_variant(photo, other_rng, work, f"{prefix}{i}v{v}")[0])
    shift_rng = random.Random(SEED + 1)
    shift_only = [cases.camera_variant(photo, shift_rng, work, f"y{i}v{v}", SHIFT_ONLY_WIDTHS,
                                       SHIFT_ONLY_SAMPLINGS)[0]
                  for i, photo in enumerate(photos) for v in range(SHIFT_ONLY_PER_PHOTO)]
    small_rng = random.Random(SEED + 2)
    small_work = cases.work_dir()  # the damaged copies' names repeat those above
    small_damaged = cases.make_cases(
        [cases.thumbnail_variant(photo, small_rng, small_work, f"s{i}v{v}")
         for i, photo in enumerate(photos) for v in range(SMALL_DAMAGED_PER_PHOTO)],
        small_rng, small_work, PER_KIND)
    small_intact = sorted({c["source"] for c in small_damaged}) + [
        cases.thumbnail_variant(photo, small_rng, small_work, f"t{i}v{v}")
        for i, photo in enumerate(photos) for v in range(SMALL_INTACT_ONLY_PER_PHOTO)]
    other_small_rng = random.Random(SEED + 6)
    other_small = [cases.thumbnail_variant(photo, other_small_rng, small_work, f"u{i}v{v}")
                   for i, photo in enumerate(others)
                   for v in range(OTHER_SMALL_INTACT_ONLY_PER_PHOTO)]
    small_intact += other_small
    coarse_rng = random.Random(SEED + 3)
    coarse_only = [cases.camera_variant(photo, coarse_rng, work, f"z{i}v{v}", COARSE_WIDTHS)[0]
                   for i, photo in enumerate(photos) for v in range(COARSE_PER_PHOTO)] + [
        cases.camera_variant(photo, coarse_rng, work, f"zw{i}", COARSE_WIDTHS)[0]
        for i, photo in enumerate(others)]
    tiny_rng = random.Random(SEED + 4)
    tiny = [cases.camera_variant(photo, tiny_rng, work, f"q{i}v{v}", TINY_WIDTHS)[0]
            for i, photo in enumerate(photos) for v in range(TINY_PER_PHOTO)]
    evidence = cases.evidence(probe, intact + shift_only + small_intact + coarse_only + tiny +
                              [c["path"] for c in damaged + small_damaged], "evidence-all-shifts")
    shutil.rmtree(work)
    shutil.rmtree(small_work)
    # Small pictures have a pair of their own, and with restart markers only proven damage is
    # searched.
    def peaks(pictures, with_restarts, coarse):
        found = [cases.intact_peaks(evidence[p]) for p in pictures
                 if (evidence[p]["restart_interval"] > 0) == with_restarts
                 and evidence[p]["coarse"] == coarse and not evidence[p]["small"]]
        return max(f[0] for f in found), max(f[1] for f in found)

    plain_peak, restart_peak = peaks(intact + tiny, False, 0), peaks(intact + tiny, True, 0)
    coarse_pictures = intact + coarse_only
    coarse_peaks = peaks(coarse_pictures, False, 1), peaks(coarse_pictures, True, 1)
    # Coarse readings count a candidate's weakest piece, finer ones pool them: the factor may be
    # below 1.
    coarse_factor = tuple(max(c[i] / f[i] for i in range(2))
                          for c, f in zip(coarse_peaks, (plain_peak, restart_peak)))
    coarse_count = sum(1 for p in coarse_pictures if evidence[p]["coarse"])
    found = [cases.intact_peaks(evidence[p]) for p in small_intact + tiny
             if evidence[p]["small"] and evidence[p]["restart_interval"] == 0]
    small_peak = (max(f[0] for f in found), max(f[1] for f in found))
    # Searched only in files without restart markers, small ones too where 8 MCUs wide; the
    # votes of pictures under 16 MCUs wide have a peak of their own.
    shift_pictures = [p for p in intact + shift_only + small_intact + tiny
                      if evidence[p]["restart_interval"] == 0]
    found = [cases.shift_peaks(evidence[p]) for p in shift_pictures]
    wide = [cases.shift_peaks(evidence[p]) for p in shift_pictures
            if not evidence[p].get("shift_narrow")]
    narrow = [cases.shift_peaks(evidence[p]) for p in shift_pictures
              if evidence[p].get("shift_narrow")]
    shift_peak = (max(f[0] for f in found), max(f[1] for f in wide),
                  max([f[1] for f in narrow] + [0.0]))
    narrow_count = len(narrow)

    def scaled(peak, margin):
        return (peak[0] * margin, peak[1] * margin)

    # Files with and without restart markers use thresholds of their own: each pair is fitted on
    # its own files.
    def fit(subset, pairs):
        best = None
        for margins in pairs:
            t = (scaled(plain_peak, margins[0]), scaled(plain_peak, margins[1]),
                 scaled(restart_peak, margins[2]), scaled(restart_peak, margins[3]),
                 (shift_peak[0] * margins[4], shift_peak[1] * margins[5],
                  shift_peak[2] * margins[5]),
                 (scaled(small_peak, margins[6]), scaled(small_peak, margins[7])), coarse_factor)
            err = mean_error(subset, evidence, t)
            if best is None or err < best[0]:
                best = (err, t)
        return best[1]

    plain_files = [c for c in damaged if evidence[c["path"]]["restart_interval"] == 0]
    restart_files = [c for c in damaged if evidence[c["path"]]["restart_interval"] > 0]
    # The offsets first, then the shift on top of them (it only ever adds a row above).
    never = float("inf")
    plain = fit(plain_files, [(mp, mq, 1.0, 1.0, never, never, 1.0, 1.0) for mp in PLAIN_MARGINS
                              for mq in PROVEN_MARGINS if mq <= mp])
    margins = (plain[0][0] / plain_peak[0], plain[1][0] / plain_peak[0])
    plain = fit(plain_files, [(margins[0], margins[1], 1.0, 1.0, mr, mv, 1.0, 1.0)
                              for mr in SHIFT_MARGINS for mv in SHIFT_MARGINS])
    shift_margins = (plain[4][0] / shift_peak[0], plain[4][1] / shift_peak[1])
    restart = fit(restart_files, [(1.0, 1.0, mr, mrp, never, never, 1.0, 1.0)
                                  for mrp in PLAIN_MARGINS for mr in PROVEN_MARGINS if mr <= mrp])
    small_files = [c for c in small_damaged if evidence[c["path"]]["small"]
                   and evidence[c["path"]]["restart_interval"] == 0]
    small = fit(small_files, [(margins[0], margins[1], 1.0, 1.0) + shift_margins + (ms, mq)
                              for ms in PLAIN_MARGINS for mq in PROVEN_MARGINS if mq <= ms])
    t = (plain[0], plain[1], restart[2], restart[3], plain[4], small[5], coarse_factor)
    all_intact = intact + shift_only + small_intact + coarse_only + tiny
    outlier_peaks = tuple(max([cases.outlier_peak(evidence[p]) for p in all_intact
                               if bool(evidence[p]["small"]) == small] + [0.0])
                          for small in (False, True))
    outlier = min(((outlier_peaks[0] * m, outlier_peaks[1] * ms)
                   for m in OUTLIER_MARGINS for ms in OUTLIER_MARGINS),
                  key=lambda o: mean_error(damaged + small_damaged, evidence, t + (o,)))
    t = t + (outlier,)
    small_plain = [p for p in small_intact + tiny
                   if evidence[p]["small"] and evidence[p]["restart_interval"] == 0]
    whole_peak = max(cases.whole_row_peak(evidence[p]) for p in small_plain)
    whole = min((whole_peak * m for m in WHOLE_ROW_MARGINS),
                key=lambda w: mean_error(small_damaged, evidence, t + (w,)))
    t = t + (whole,)
    # Thumbnails that editors and other programs wrote may drift from their pictures (a tone
    # changed across it) as a camera's do not, and then move far but step little at the split. The
    # plain move is fitted above the encodings' peak of its kind; the plain step above the
    # strongest step of every intact picture whose move comes within the margin of that move, the
    # photos as the packages ship them included, so that none passes both within the margin.
    # Where the decoder or the walk proved damage (junk after the last row is no proof), no intact
    # picture is judged: the move of its kind may go down to the peak of the pictures above.
    originals = [p for p in cases.package_originals() if p not in evidence]
    evidence.update(cases.evidence(probe, originals))
    with_thumbnail = [p for p in all_intact if evidence[p]["thumbnail"][0]]
    thumbnail_peaks = tuple(max([evidence[p]["thumbnail"][1] for p in with_thumbnail
                                 if bool(evidence[p]["small"]) == small] + [0.0])
                            for small in (False, True))
    thumbnail_counts = tuple(sum(1 for p in with_thumbnail if bool(evidence[p]["small"]) == small)
                             for small in (False, True))
    shipped = [p for p in set(photos + others + originals) if evidence[p]["thumbnail"][0]]
    shipped_peak = max([evidence[p]["thumbnail"][1] for p in shipped] + [0.0])
    judged = with_thumbnail + shipped

    def step_beside(move):
        return THUMBNAIL_STEP_MARGIN * max([evidence[p]["thumbnail"][3] for p in judged
                                            if evidence[p]["thumbnail"][1] * THUMBNAIL_STEP_MARGIN
                                            > move] + [0.0])

    def best_of_kind(k, files, candidates):
        """Of the candidate thresholds for kind k (0: not small, 1: small), the one with the
        smallest mean error over files, the other kind's passed by nothing."""
        never = (math.inf,) * len(candidates[0])
        return min(candidates, key=lambda c: mean_error(
            files, evidence, t + (((c, never) if k == 0 else (never, c)),)))

    def thumbnail_pair(k, files):
        peak = thumbnail_peaks[k]
        return best_of_kind(k, files, [(peak * m, step_beside(peak * m), peak * mp)
                                       for m in THUMBNAIL_MARGINS
                                       for mp in THUMBNAIL_PROVEN_MARGINS])

    thumbnail = (thumbnail_pair(0, damaged), thumbnail_pair(1, small_damaged))
    t = t + (thumbnail,)
    # A misread block is looked for in every single-scan picture up to 4 MP, intact or not, and
    # its evidence has a long tail over intact ones (a few blocks decide it): the margin starts
    # well above the peak. Small pictures have a threshold of their own, fitted first, and so do
    # those over a megapixel (more blocks to draw from), fitted last.
    small_judged = [p for p in all_intact if evidence[p]["small"]]
    other_judged = [p for p in all_intact
                    if not evidence[p]["small"] and not evidence[p]["large"]
                    and evidence[p]["misread"][1] >= 0]
    large_judged = [p for p in all_intact
                    if evidence[p]["large"] and evidence[p]["misread"][1] >= 0]
    misread_peaks = (max(evidence[p]["misread"][0] for p in other_judged),
                     max(evidence[p]["misread"][0] for p in small_judged),
                     max(evidence[p]["misread"][0] for p in large_judged))
    small_misread = min((misread_peaks[1] * m for m in MISREAD_MARGINS),
                        key=lambda m: mean_error(small_damaged, evidence,
                                                 t + ((math.inf, m, math.inf),)))
    other_misread = min((misread_peaks[0] * m for m in MISREAD_MARGINS),
                        key=lambda m: mean_error(damaged, evidence,
                                                 t + ((m, small_misread, math.inf),)))
    large_misread = min((misread_peaks[2] * m for m in MISREAD_MARGINS),
                        key=lambda m: mean_error(damaged, evidence,
                                                 t + ((other_misread, small_misread, m),)))
    misread = (other_misread, small_misread, large_misread)
    t = t + (misread,)
    # Last, how far a picture stops resembling its thumbnail: above the peak of every intact
    # picture of its kind that has one, the photos as the packages ship them among the others.
    garbage_peaks = tuple(max([evidence[p]["garbage"][0] for p in judged
                               if bool(evidence[p]["small"]) == small] + [0.0])
                          for small in (False, True))

    def garbage_pair(k, files):
        peak = garbage_peaks[k]
        return best_of_kind(k, files, [(peak * m, peak * mp)
                                       for m in GARBAGE_MARGINS for mp in GARBAGE_PROVEN_MARGINS])

    garbage = (garbage_pair(0, damaged), garbage_pair(1, small_damaged))
    t = t + (garbage,)
    # Then searches that agree on a row, each below its threshold (agreement.h): the product of
    # their shares a margin above the strongest of every intact picture, those as they ship too.
    agreeing = [p for p in all_intact + originals if evidence[p]["restart_interval"] == 0]
    agreement_peak = max(cases.agreement_peak(evidence[p], *t) for p in agreeing)
    agreement = min((agreement_peak * m for m in AGREEMENT_MARGINS),
                    key=lambda a: mean_error(damaged + small_damaged, evidence, t + (a,)))
    t = t + (agreement,)
    err = mean_error(damaged, evidence, t)
    for group in sorted({c["group"] for c in small_damaged}):
        subset = [c for c in small_damaged if c["group"] == group]
        print(f"small {group:14s} n={len(subset):4d} mean error "
              f"{mean_error(subset, evidence, t):6.2f}", file=sys.stderr)
    for group in sorted({c["group"] for c in damaged}):
        subset = [c for c in damaged if c["group"] == group]
        print(f"{group:20s} n={len(subset):4d} mean error {mean_error(subset, evidence, t):6.2f}",
              file=sys.stderr)
    print(f"intact pictures {len(intact)}, peaks {plain_peak} (without restart markers), "
          f"{restart_peak} (with), coarse {coarse_peaks} over {coarse_count}, shift {shift_peak}, "
          f"small {small_peak} over "
          f"{len(small_intact)}, outliers {outlier_peaks}, whole rows {whole_peak} over "
          f"{len(small_plain)}, thumbnail {thumbnail_peaks} over {thumbnail_counts}, shipped "
          f"{shipped_peak} over {len(shipped)}, misread {misread_peaks} over {len(other_judged)}, {len(small_judged)} and {len(large_judged)}, "
          f"unlike the thumbnail {garbage_peaks}, agreeing searches {agreement_peak} over "
          f"{len(agreeing)}; "
          f"thresholds {t}, mean error {err:.2f}",
          file=sys.stderr)

    version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "mate-backgrounds"],
                             capture_output=True, text=True, check=True).stdout.strip()
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = os.path.join(top, "src", "enhance", "content_break_calibration.cc")
    with open(out, "w") as f:
        f.write(f"""// Generated by tools/damage_calibration/calibrate.py; do not edit. Fitted on
// {len(photos) * VARIANTS_PER_PHOTO} camera-like encodings of the {len(photos)} mate-backgrounds {version} photos, {len(damaged)} damaged copies
// of them, {len(photos) * INTACT_ONLY_PER_PHOTO} more intact encodings, the photos as they are and {len(others)} photos of other wallpaper
// packages, as they are and camera-like encoded (seed {SEED}); the strongest offset evidence in an intact
// picture, itself and relative, was {plain_peak[0]:.3f} and {plain_peak[1]:.3f} without restart markers,
// {restart_peak[0]:.3f} and {restart_peak[1]:.3f} with them; the strongest shift evidence, ratio and
// votes, was {shift_peak[0]:.3f} and {shift_peak[1]:.3f}, also over {len(shift_only)} more encodings 256-1600 wide, 4:4:4 among
// them, and the small pictures below; the votes of the {narrow_count} pictures 8-15 MCUs wide peaked at
// {shift_peak[2]:.3f}; the small pair was fitted on {len(small_damaged)} damaged copies of {len(small_intact) - len(photos) * SMALL_INTACT_ONLY_PER_PHOTO - len(other_small)} thumbnail-sized
// encodings, {len(photos) * SMALL_INTACT_ONLY_PER_PHOTO} more intact ones and {len(other_small)} of the other packages' photos, whose strongest offset evidence was {small_peak[0]:.3f} and {small_peak[1]:.3f},
// also over {len(tiny)} camera-like encodings 128-320 wide (in the other peaks where they are not small).
// The peaks above are of pictures read at half size or whole; {coarse_count} intact pictures read at 1/4 or 1/8
// (the wallpapers as they are, and {len(coarse_only)} encodings 2600-4000 wide) peaked at {coarse_peaks[0][0]:.3f} and {coarse_peaks[0][1]:.3f}
// without restart markers, {coarse_peaks[1][0]:.3f} and {coarse_peaks[1][1]:.3f} with them: each factor is the larger ratio.
// The strongest coefficient outlier in an intact picture up to 4 MP was {outlier_peaks[0]:.3f} ({outlier_peaks[1]:.3f} in small ones).
// The strongest evidence that a whole MCU row steps alike, over the {len(small_plain)} small intact pictures without
// restart markers, was {whole_peak:.3f}. The strongest evidence against the camera's thumbnail, over the
// {thumbnail_counts[0]} intact pictures above that carry one and are not small, was {thumbnail_peaks[0]:.3f}; over {thumbnail_counts[1]} small ones,
// {thumbnail_peaks[1]:.3f}; over the {len(shipped)} photos of the wallpaper packages, as they ship, that carry one (every
// mate-backgrounds photo among them), {shipped_peak:.3f}. The plain step is {THUMBNAIL_STEP_MARGIN} times the strongest of all of these whose move came within
// {THUMBNAIL_STEP_MARGIN} times of the plain move. The strongest evidence of a misread block, over the {len(other_judged)} intact pictures up to a megapixel that are not small and hold a block worth trying, was {misread_peaks[0]:.3f}; over the {len(small_judged)} small ones, {misread_peaks[1]:.3f}; over the {len(large_judged)} over a megapixel (up to 4 MP), {misread_peaks[2]:.3f}.
// The strongest evidence that an intact picture stops resembling its thumbnail, over the same pictures as the move, was {garbage_peaks[0]:.3f} where not small, {garbage_peaks[1]:.3f} in small ones.
// The largest product of the shares of their plain thresholds that searches agreeing on one MCU row reached, over the {len(agreeing)} intact pictures without restart markers (those as the packages ship them among them), was {agreement_peak:.3f}.
#include "enhance/content_break_calibration.h"

namespace kz::enhance {{

const BreakThresholds kPlainBreakThresholds{{.offset = {t[0][0]:.3f}f, .relative = {t[0][1]:.3f}f}};
const BreakThresholds kProvenBreakThresholds{{.offset = {t[1][0]:.3f}f, .relative = {t[1][1]:.3f}f}};
const BreakThresholds kRestartBreakThresholds{{.offset = {t[2][0]:.3f}f, .relative = {t[2][1]:.3f}f}};
const BreakThresholds kRestartPlainBreakThresholds{{.offset = {t[3][0]:.3f}f, .relative = {t[3][1]:.3f}f}};
const float kShiftBreakThreshold = {t[4][0]:.3f}f;
const float kShiftVoteThreshold = {t[4][1]:.3f}f;
const float kNarrowShiftVoteThreshold = {t[4][2]:.3f}f;
const BreakThresholds kSmallPlainBreakThresholds{{.offset = {t[5][0][0]:.3f}f, .relative = {t[5][0][1]:.3f}f}};
const BreakThresholds kSmallProvenBreakThresholds{{.offset = {t[5][1][0]:.3f}f, .relative = {t[5][1][1]:.3f}f}};
const float kOutlierThreshold = {t[7][0]:.3f}f;
const float kSmallOutlierThreshold = {t[7][1]:.3f}f;
const float kMisreadBlockThreshold = {t[10][0]:.3f}f;
const float kSmallMisreadBlockThreshold = {t[10][1]:.3f}f;
const float kLargeMisreadBlockThreshold = {t[10][2]:.3f}f;
const float kSmallWholeRowThreshold = {t[8]:.3f}f;
const ThumbnailThresholds kThumbnailBreakThresholds{{.plain = {t[9][0][0]:.3f}f, .plain_step = {t[9][0][1]:.3f}f, .proven = {t[9][0][2]:.3f}f}};
const ThumbnailThresholds kSmallThumbnailBreakThresholds{{.plain = {t[9][1][0]:.3f}f, .plain_step = {t[9][1][1]:.3f}f, .proven = {t[9][1][2]:.3f}f}};
const GarbageThresholds kThumbnailGarbageThresholds{{.plain = {t[11][0][0]:.3f}f, .proven = {t[11][0][1]:.3f}f}};
const GarbageThresholds kSmallThumbnailGarbageThresholds{{.plain = {t[11][1][0]:.3f}f, .proven = {t[11][1][1]:.3f}f}};
const float kAgreementThreshold = {t[12]:.3f}f;
const float kCoarsePlainFactor = {coarse_factor[0]:.3f}f;
const float kCoarseRestartFactor = {coarse_factor[1]:.3f}f;

}}  // namespace kz::enhance
""")
    if shutil.which("clang-format"):  # the comment's lines, filled in, may run long
        subprocess.run(["clang-format", "-i", out], check=True)
    print(f"wrote {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
