# SPDX-License-Identifier: MIT
"""The light flare used by the flying quads: 128x128, values 0..247.

A hot white core with a soft halo, a crown of thin rays of varying length, a long
diagonal streak and a faint ring, all on black. Everything is multiplied by a window
that reaches 0 at radius 58, so the square's border (and a wide margin inside it) is
black and a flying quad never shows its edge.
"""
import numpy as np

N = 128
PEAK = 247
CUTOFF = 58.0


def build():
    y, x = np.mgrid[0:N, 0:N].astype(np.float64)
    dx, dy = x - 63.5, y - 63.5
    r = np.sqrt(dx * dx + dy * dy)
    theta = np.arctan2(dy, dx)
    rng = np.random.RandomState(4242)

    core = 1.5 * np.exp(-(r / 5.0) ** 2)
    halo = 0.55 * np.exp(-(r / 13.0) ** 1.5) + 0.18 * np.exp(-r / 30.0)

    # Rays: many thin spokes; each has its own angle, width and length.
    rays = np.zeros_like(r)
    for k in range(28):
        a = rng.uniform(-np.pi, np.pi)
        width = rng.uniform(0.010, 0.030)
        length = rng.uniform(18, 50)
        gain = rng.uniform(0.15, 0.45)
        d = np.angle(np.exp(1j * (theta - a)))
        rays += gain * np.exp(-(d / width) ** 2) * np.exp(-r / length)
    # Four stronger spikes in a cross, slightly rotated, for the star-like sparkle.
    for k in range(4):
        a = 0.2 + k * np.pi / 2
        d = np.angle(np.exp(1j * (theta - a)))
        rays += 0.7 * np.exp(-(d * np.maximum(r, 1) / 1.1) ** 2) * np.exp(-r / 26.0)

    # Diagonal streak from lower left to upper right.
    u = (dx - dy) / np.sqrt(2)       # along the streak
    v = (dx + dy) / np.sqrt(2)       # across it
    streak = 1.3 * np.exp(-(v / 1.2) ** 2) * np.exp(-(np.abs(u) / 32.0) ** 1.3)
    streak += 0.25 * np.exp(-(v / 3.5) ** 2) * np.exp(-np.abs(u) / 30.0)

    ring = 0.10 * np.exp(-((r - 34.0) / 2.0) ** 2)

    img = core + halo + rays + streak + ring
    img = 1.0 - np.exp(-1.6 * img)          # soft saturation: bright but not clipped flat
    img /= img.max()
    window = np.clip(1.0 - (r / CUTOFF) ** 4, 0.0, 1.0) ** 2
    img *= window
    out = np.floor(img * PEAK + 0.5).astype(np.int64)
    return np.clip(out, 0, PEAK).astype(np.uint8)
