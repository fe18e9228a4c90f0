#!/usr/bin/python3
"""Trains the enhancement library's learned 2x luma enlarger for one band of input quality.

The network works on the small picture's luma and predicts, for each of its pixels, the four
pixels of the enlarged picture as a correction to the library's Lanczos-3 result (rounded to 8
bits, as the library has it). Its first layer's kernels sum to zero and no layer has a bias, so
a flat picture gives no correction at all. With --shrink (as the library has it), the first
layer's values are shrunk toward zero by thresholds proportional to the quantiser's scale at the
preview's quality, so that the network can tell faint detail from compression noise (without
them the correction only scales with the contrast). For experiments, --phase gives the first
layer a scale or kernels of its own for each place in the 8x8 block grid (the small picture is
the decoded preview, whose first block starts at its top left corner); export.py and the
library have no such layer: neither gained anything on the check photos.

Pictures: real photos from Debian's wallpaper packages (photos.txt), each reduced by an integer
box filter to a camera-preview-like size, then degraded as a camera preview is: halved (exact
2x2 mean or antialiased bicubic) and JPEG-encoded at a quality of the band. Photos marked
"check" in photos.txt are never trained on; they give the figures printed at the end.

The library keeps each enlarged pixel within the range of the small picture's 3x3 neighbourhood
around its pixel, or of the Lanczos-3 value where that reaches further: the network sharpens, but
never rings beyond what Lanczos does. The network learns without that limit (with it, it cost
nothing on the check photos either way); the check figures apply it, as the library does, and
like the library they take the mean of the network's corrections on the picture and on the
picture transposed.

Writes a .npz of the weights and a short text of the check figures; with --evaluate, only the
check figures of weights trained before.
"""

import argparse
import io
import math
import random
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F
from PIL import Image

Image.MAX_IMAGE_PIXELS = None

# Degradations per band: (lowest quality, highest quality, share of 4:4:4 chroma).
BANDS = {
    "low": (70, 90, 0.0),
    "high": (88, 98, 0.5),
}
# The check figures use one fixed degradation per band.
CHECK = {"low": (85, 2), "high": (95, 0)}

CHANNELS = 16
BLOCKS = 4
# Phases of a pixel in the small picture's 8x8 JPEG block grid (row phase * 8 + column phase).
PHASES = 64
# Long sides the photos are reduced to before halving: previews are small, and the network
# should see detail at several scales.
TRAIN_SIDES = (1400, 1000, 700)


def luma(rgb):
    rgb = rgb.astype(np.float64)
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]


def halve_mean(rgb):
    h, w = rgb.shape[0] // 2 * 2, rgb.shape[1] // 2 * 2
    a = rgb[:h, :w].astype(np.int32)
    s = a[0::2, 0::2] + a[1::2, 0::2] + a[0::2, 1::2] + a[1::2, 1::2]
    return ((s + 2) // 4).astype(np.uint8)  # floor(mean + 0.5)


def halve_bicubic(rgb):
    im = Image.fromarray(rgb)
    return np.asarray(im.resize((rgb.shape[1] // 2, rgb.shape[0] // 2), Image.BICUBIC))


def jpeg_luma(rgb, quality, subsampling):
    buf = io.BytesIO()
    Image.fromarray(rgb).save(buf, "JPEG", quality=quality, subsampling=subsampling)
    buf.seek(0)
    im = Image.open(buf)
    im.draft("YCbCr", im.size)  # the decoder's own luma, as the library reads it
    assert im.mode == "YCbCr"
    return np.asarray(im)[..., 0].copy()


def lanczos_taps(size):
    """Lanczos-3 taps of a 2x enlargement, mirrored at the edges as the library does."""
    out = 2 * size
    idx = np.zeros((out, 7), np.int64)
    wts = np.zeros((out, 7), np.float64)
    for x in range(out):
        centre = (x + 0.5) / 2 - 0.5
        first = math.floor(centre - 3) + 1
        ws = []
        for k in range(7):
            t = first + k - centre
            if abs(t) < 3:
                w = 1.0 if t == 0 else (math.sin(math.pi * t) / (math.pi * t)) * (
                    math.sin(math.pi * t / 3) / (math.pi * t / 3))
            else:
                w = 0.0
            ws.append(w)
            i = first + k
            if i < 0:
                i = -1 - i
            if i >= size:
                i = 2 * size - 1 - i
            idx[x, k] = min(max(i, 0), size - 1)
        wts[x] = np.array(ws) / sum(ws)
    return idx, wts.astype(np.float32)


def lanczos2x(y):
    y = y.astype(np.float32)
    hi, hw = lanczos_taps(y.shape[1])
    mid = np.einsum("yxk,xk->yx", y[:, hi], hw)
    vi, vw = lanczos_taps(y.shape[0])
    out = np.einsum("ykx,yk->yx", mid[vi], vw)
    return np.clip(np.floor(out + 0.5), 0, 255).astype(np.uint8)


def load_photos(list_path):
    train, check = [], []
    for line in open(list_path):
        line = line.split("#")[0].strip()
        if not line:
            continue
        parts = line.split()
        (check if parts[0] == "check" else train).append(parts[1])
    return train, check


def reduction(size, long_side):
    return max(1, round(max(size) / long_side))


def reduced(path, long_side):
    im = Image.open(path).convert("RGB")
    factor = reduction(im.size, long_side)
    if factor > 1:
        im = im.reduce(factor)
    rgb = np.asarray(im)
    return rgb[: rgb.shape[0] // 2 * 2, : rgb.shape[1] // 2 * 2]


def sample(rgb, rng, band):
    lo, hi, share444 = BANDS[band]
    small = halve_mean(rgb) if rng.random() < 0.7 else halve_bicubic(rgb)
    q = rng.randint(lo, hi)
    sub = 0 if rng.random() < share444 else 2
    y_lr = jpeg_luma(small, q, sub)
    return y_lr, lanczos2x(y_lr), luma(rgb).astype(np.float32), q


def quant_scale(quality):
    """The IJG encoder's scaling of its standard tables at a quality: the quantiser steps are
    proportional to it."""
    return (5000 / quality if quality < 50 else 200 - 2 * quality) / 100


class Enlarger(torch.nn.Module):
    def __init__(self, phase="none", shrink=False):
        super().__init__()
        c = CHANNELS
        self.phase = phase
        self.shrink = shrink
        if shrink:
            # Entry features smaller than a threshold proportional to the quantiser step are
            # taken for compression noise: shrunk toward zero by it, as in coring.
            self.entry_threshold = torch.nn.Parameter(torch.full((c,), 0.02))
        self.entry = torch.nn.Conv2d(1, c, 3, bias=False)
        if phase == "kernel":
            # One 3x3 kernel set per phase in the block grid, all starting as the shared one.
            self.entry_phase = torch.nn.Parameter(torch.zeros(PHASES, c, 9))
        elif phase == "scale":
            self.entry_phase = torch.nn.Parameter(torch.ones(PHASES, c))
        self.entry_act = torch.nn.PReLU(c, 0.1)
        self.dw = torch.nn.ModuleList(
            [torch.nn.Conv2d(c, c, 3, groups=c, bias=False) for _ in range(BLOCKS + 1)])
        self.pw = torch.nn.ModuleList(
            [torch.nn.Conv2d(c, c, 1, bias=False) for _ in range(BLOCKS)])
        self.acts = torch.nn.ModuleList([torch.nn.PReLU(c, 0.1) for _ in range(BLOCKS)])
        self.exit = torch.nn.Conv2d(c, 4, 1, bias=False)
        with torch.no_grad():
            self.exit.weight.mul_(0.1)

    def entry_weight(self):
        w = self.entry.weight
        return w - w.mean(dim=(2, 3), keepdim=True)

    def phase_kernels(self):
        """The entry kernels of every phase, [phase][channel][tap], each summing to zero."""
        w = self.entry.weight.reshape(1, CHANNELS, 9) + self.entry_phase
        return w - w.mean(dim=2, keepdim=True)

    def entry_features(self, x):
        """The entry layer before its PReLU. Phase (i, j) of the block grid is row i and column j
        of each 8x8 block from the picture's top left corner: the small picture is the decoded
        JPEG itself, and training crops start on a block's corner (a flip or transpose of a crop
        of whole blocks keeps every pixel's phase)."""
        if self.phase == "none":
            return F.conv2d(F.pad(x, (1, 1, 1, 1), mode="replicate"), self.entry_weight())
        b, _, h, w = x.shape
        gh, gw = -(-h // 8), -(-w // 8)  # whole blocks; the part beyond the picture is dropped
        padded = F.pad(x, (1, 1 + 8 * gw - w, 1, 1 + 8 * gh - h), mode="replicate")
        if self.phase == "kernel":
            taps = F.unfold(padded, 3).reshape(b, 9, gh, 8, gw, 8)
            kernels = self.phase_kernels().reshape(8, 8, CHANNELS, 9)
            out = torch.einsum("btypxq,pqct->bcypxq", taps, kernels)
        else:
            out = F.conv2d(padded, self.entry_weight()).reshape(b, CHANNELS, gh, 8, gw, 8)
            out = out * self.entry_phase.T.reshape(1, CHANNELS, 1, 8, 1, 8)
        return out.reshape(b, CHANNELS, 8 * gh, 8 * gw)[..., :h, :w]

    def forward(self, x, qscale=None):
        pad = lambda t: F.pad(t, (1, 1, 1, 1), mode="replicate")
        h = self.entry_features(x)
        if self.shrink:
            t = self.entry_threshold.abs().reshape(1, -1, 1, 1) * qscale
            h = h - torch.minimum(torch.maximum(h, -t), t)
        h = self.entry_act(h)
        for i in range(BLOCKS):
            h = self.acts[i](self.pw[i](self.dw[i](pad(h))))
        return F.pixel_shuffle(self.exit(self.dw[BLOCKS](pad(h))), 2)


def limited(pred, x, base):
    """pred kept within the range of x's 3x3 neighbourhood, widened to the Lanczos value base."""
    padded = F.pad(x, (1, 1, 1, 1), mode="replicate")
    hi = F.max_pool2d(padded, 3, 1).repeat_interleave(2, 2).repeat_interleave(2, 3)
    lo = -F.max_pool2d(-padded, 3, 1).repeat_interleave(2, 2).repeat_interleave(2, 3)
    return torch.minimum(torch.maximum(pred, torch.minimum(lo, base)), torch.maximum(hi, base))


def predict(net, y_lr, base, quality):
    with torch.no_grad():
        x = torch.from_numpy(y_lr.astype(np.float32))[None, None]
        b = torch.from_numpy(base.astype(np.float32))[None, None]
        # The network learned on [0, 1]; its thresholds are in those units. The library takes the
        # mean of its corrections on the picture and on the picture transposed.
        scale = quant_scale(quality)
        both = net(x / 255, scale) + net(x.transpose(2, 3) / 255, scale).transpose(2, 3)
        pred = limited(b + 255 * both / 2, x, b)
    return np.clip(np.floor(pred[0, 0].numpy() + 0.5), 0, 255)


def psnr(a, b):
    return 10 * math.log10(255.0 ** 2 / float(np.mean((a.astype(np.float64) - b) ** 2)))


def check(net, check_paths, args):
    """Prints the check photos' figures and writes them beside the weights."""
    q, sub = CHECK[args.band]
    report = []
    gains = []
    for path in check_paths:
        for long_side in (1400, 700):
            rgb = reduced(path, long_side)
            y_lr = jpeg_luma(halve_mean(rgb), q, sub)
            base = lanczos2x(y_lr)
            target = luma(rgb)
            a, n = psnr(base, target), psnr(predict(net, y_lr, base, q), target)
            gains.append(n - a)
            # Plasma's wallpapers are named by their folder.
            name = path.split("/contents/")[0] if "/contents/" in path else path
            report.append(f"{name.split('/')[-1]} {rgb.shape[1]}x{rgb.shape[0]}: "
                          f"Lanczos {a:.2f}, learned {n:.2f} dB ({n - a:+.2f})")
    report.append(f"mean gain {np.mean(gains):+.3f} dB, worst {min(gains):+.3f} dB "
                  f"(q{q}, {'4:4:4' if sub == 0 else '4:2:0'})")
    print("\n".join(report), flush=True)

    with open(args.out + ".txt", "w") as f:
        f.write("\n".join(report) + "\n")


def main():
    global CHANNELS, BLOCKS
    ap = argparse.ArgumentParser()
    ap.add_argument("--band", choices=sorted(BANDS), required=True)
    ap.add_argument("--photos", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--steps", type=int, default=20000)
    ap.add_argument("--variants", type=int, default=4)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--phase", choices=("none", "scale", "kernel"), default="none",
                    help="how the entry layer learns the pixel's place in the JPEG block grid")
    ap.add_argument("--shrink", action="store_true",
                    help="shrink the entry features by a threshold scaled by the quantiser step")
    ap.add_argument("--channels", type=int, default=CHANNELS)
    ap.add_argument("--blocks", type=int, default=BLOCKS)
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--evaluate", action="store_true",
                    help="only write the check figures of the weights in --out")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)
    np_rng = np.random.default_rng(args.seed)

    train_paths, check_paths = load_photos(args.photos)
    CHANNELS, BLOCKS = args.channels, args.blocks
    net = Enlarger(args.phase, args.shrink)
    if args.evaluate:
        trained = np.load(args.out)
        phase = "none"
        if "entry_phase" in trained.files:
            phase = "kernel" if "entry_kernels" in trained.files else "scale"
        net = Enlarger(phase, "entry_threshold" in trained.files)
        net.load_state_dict({k: torch.from_numpy(trained[k]) for k in trained.files
                             if k != "entry_kernels"})
        check(net, check_paths, args)
        return 0
    pool = []
    started = time.time()
    for path in train_paths:
        size = Image.open(path).size
        # A small photo reduced by the same factor for two sides is taken once.
        sides = {reduction(size, s): s for s in reversed(TRAIN_SIDES)}
        for long_side in sorted(sides.values(), reverse=True):
            rgb = reduced(path, long_side)
            for _ in range(args.variants):
                pool.append(sample(rgb, rng, args.band))
    print(f"{len(pool)} training pictures from {len(train_paths)} photos "
          f"({time.time() - started:.0f} s)", flush=True)

    opt = torch.optim.Adam(net.parameters(), lr=2e-3)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=2e-3, total_steps=args.steps,
                                                pct_start=0.05)
    # The patch's own edges are no picture edges: the network's reach around them stays out of
    # the loss.
    patch, margin, batch = 64, BLOCKS + 2, args.batch
    weights = np.array([p[0].size for p in pool], np.float64)
    weights /= weights.sum()
    started = time.time()
    running = 0.0
    for step in range(args.steps):
        xs, bs, ts, qs = [], [], [], []
        for k in np_rng.choice(len(pool), size=batch, p=weights):
            y_lr, base, target, q = pool[k]
            qs.append(quant_scale(q))
            h, w = y_lr.shape
            # On a block's corner: the JPEG block grid stays where the entry layer expects it.
            y0 = 8 * int(np_rng.integers(0, (h - patch) // 8 + 1))
            x0 = 8 * int(np_rng.integers(0, (w - patch) // 8 + 1))
            t = int(np_rng.integers(0, 8))
            crops = [y_lr[y0:y0 + patch, x0:x0 + patch],
                     base[2 * y0:2 * y0 + 2 * patch, 2 * x0:2 * x0 + 2 * patch],
                     target[2 * y0:2 * y0 + 2 * patch, 2 * x0:2 * x0 + 2 * patch]]
            if t & 1:
                crops = [c[:, ::-1] for c in crops]
            if t & 2:
                crops = [c[::-1, :] for c in crops]
            if t & 4:
                crops = [c.T for c in crops]
            xs.append(crops[0].astype(np.float32))
            bs.append(crops[1].astype(np.float32))
            ts.append(crops[2].astype(np.float32))
        x = torch.from_numpy(np.stack(xs)[:, None] / 255.0)
        b = torch.from_numpy(np.stack(bs)[:, None] / 255.0)
        t = torch.from_numpy(np.stack(ts)[:, None] / 255.0)
        pred = b + net(x, torch.tensor(qs, dtype=torch.float32).reshape(-1, 1, 1, 1))
        m = 2 * margin
        loss = F.mse_loss(pred[..., m:-m, m:-m], t[..., m:-m, m:-m])
        opt.zero_grad()
        loss.backward()
        opt.step()
        sched.step()
        running = 0.98 * running + 0.02 * loss.item() if step else loss.item()
        if step % 500 == 0 or step == args.steps - 1:
            print(f"step {step} loss {running:.3e} ({255 ** 2 * running:.1f} levels^2) "
                  f"{time.time() - started:.0f} s", flush=True)

    sd = {k: v.detach().numpy() for k, v in net.state_dict().items()}
    sd["entry.weight"] = net.entry_weight().detach().numpy()
    if args.phase == "kernel":
        sd["entry_kernels"] = net.phase_kernels().detach().numpy()
    np.savez(args.out, **sd)
    check(net, check_paths, args)


if __name__ == "__main__":
    sys.exit(main())
