# SPDX-License-Identifier: MIT
"""The group picture: 160x100, grey levels 0..13.

Our own drawing of a group portrait: seven men in dark suits, white shirts and ties,
standing in two rows against a studio wall with a soft light behind them. Each man has
his own build, suit tone, hair and head tilt. The figures are painted back to front at
four times the resolution with simple lighting (light from the upper left) and
averaged down.
"""
import numpy as np

from common import error_diffuse, fractal_noise

W, H = 160, 100
SS = 4                                  # supersampling factor
LIGHT = np.array([-0.55, -0.55, 0.63])  # towards the light: left, up, towards the viewer


class Canvas:
    def __init__(self):
        y, x = np.mgrid[0:H * SS, 0:W * SS].astype(np.float64)
        self.x = (x + 0.5) / SS
        self.y = (y + 0.5) / SS
        self.img = np.zeros((H * SS, W * SS))

    def paint(self, mask, value):
        self.img = np.where(mask, value, self.img)


def ellipse(c, cx, cy, rx, ry, tilt=0.0):
    dx, dy = c.x - cx, c.y - cy
    ct, st = np.cos(tilt), np.sin(tilt)
    u = (dx * ct + dy * st) / rx
    v = (-dx * st + dy * ct) / ry
    return u, v, u * u + v * v < 1.0


def lambert(u, v):
    """Brightness of a bulging surface at ellipse coordinates (u, v)."""
    nz = np.sqrt(np.clip(1.0 - u * u - v * v, 0.0, 1.0))
    d = u * LIGHT[0] + v * LIGHT[1] + nz * LIGHT[2]
    return np.clip(d, 0.0, 1.0)


def polygon(c, pts):
    """Inside test for a convex polygon given clockwise in screen coordinates."""
    inside = np.ones_like(c.x, dtype=bool)
    n = len(pts)
    for i in range(n):
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
        inside &= (x1 - x0) * (c.y - y0) - (y1 - y0) * (c.x - x0) >= 0
    return inside


def man(c, cx, cy, s, suit, hair, tilt, build, rng):
    """One man from the chest up; (cx, cy) is the centre of the head, s the head height."""
    hw = 0.39 * s                      # half width of the head
    shoulder_y = cy + 0.95 * s
    half_sh = (1.45 + 0.15 * build) * s
    # Torso: sloping shoulders over a block down to the bottom of the picture; a dark
    # outline first separates it from the men behind.
    def torso_mask(grow):
        dx = np.abs(c.x - cx) / (half_sh + grow)
        top_y = cy + 0.72 * s - grow + 0.32 * s * dx * dx + \
            0.9 * s * np.clip((dx - 0.78) / 0.22, 0, None) ** 2
        m = (dx < 1.0 + 0.04 * np.clip((c.y - shoulder_y) / s, 0, None)) & (c.y > top_y)
        v = np.clip((c.y - top_y) / (0.6 * s), 0, 1)
        return dx, v, m
    _, _, outline = torso_mask(0.45)
    c.paint(outline, c.img * 0.55)
    u, v, torso = torso_mask(0.0)
    side = np.clip((c.x - cx) / half_sh, -1, 1)
    suit_shade = suit * (1.15 - 0.45 * (side + 1) / 2) * (0.9 + 0.15 * v) + \
        0.10 * np.exp(-((c.y - shoulder_y) / (0.25 * s)) ** 2) * (side < 0)
    c.paint(torso, suit_shade)
    # Lapels: slightly lighter edges either side of the shirt opening.
    for sgn in (-1, 1):
        lapel = polygon(c, [(cx, cy + 0.62 * s), (cx + sgn * 0.62 * s, cy + 0.85 * s),
                            (cx + sgn * 0.20 * s, cy + 2.2 * s)][::sgn])
        c.paint(torso & lapel, np.clip(suit_shade + (0.06 if sgn < 0 else 0.03), 0, 1))
    # Shirt opening (a V) and the tie.
    shirt = polygon(c, [(cx - 0.30 * s, cy + 0.60 * s), (cx + 0.30 * s, cy + 0.60 * s),
                        (cx, cy + 1.45 * s)])
    c.paint(shirt, 0.86 - 0.18 * np.clip((c.x - cx) / (0.3 * s), 0, 1))
    knot = polygon(c, [(cx - 0.09 * s, cy + 0.66 * s), (cx + 0.09 * s, cy + 0.66 * s),
                       (cx + 0.06 * s, cy + 0.82 * s), (cx - 0.06 * s, cy + 0.82 * s)])
    blade = polygon(c, [(cx - 0.06 * s, cy + 0.80 * s), (cx + 0.06 * s, cy + 0.80 * s),
                        (cx + 0.11 * s, cy + 1.30 * s), (cx, cy + 1.42 * s),
                        (cx - 0.11 * s, cy + 1.30 * s)])
    tie = 0.10 + 0.25 * rng.uniform()
    c.paint(knot | blade, tie)
    # Neck, in shadow under the chin.
    neck = (np.abs(c.x - cx) < 0.24 * s) & (c.y > cy + 0.2 * s) & (c.y < cy + 0.68 * s)
    c.paint(neck, 0.40)
    collar = polygon(c, [(cx - 0.30 * s, cy + 0.52 * s), (cx - 0.02 * s, cy + 0.70 * s),
                         (cx - 0.05 * s, cy + 0.82 * s), (cx - 0.34 * s, cy + 0.62 * s)]) | \
        polygon(c, [(cx + 0.02 * s, cy + 0.70 * s), (cx + 0.30 * s, cy + 0.52 * s),
                    (cx + 0.34 * s, cy + 0.62 * s), (cx + 0.05 * s, cy + 0.82 * s)])
    c.paint(collar, 0.80)
    # Ears.
    for sgn in (-1, 1):
        ue, ve, ear = ellipse(c, cx + sgn * hw * 0.98, cy + 0.03 * s, 0.09 * s, 0.16 * s)
        c.paint(ear, 0.30 + 0.35 * lambert(ue, ve))
    # Head: a lit egg shape, slightly tilted.
    u, v, _ = ellipse(c, cx, cy, hw, 0.5 * s, tilt)
    u = u / (1.0 - 0.18 * np.clip(v, 0, 1))          # narrower towards the chin
    head = u * u + v * v < 1.0
    skin = 0.30 + 0.72 * lambert(np.clip(u, -1, 1), v)
    c.paint(head, skin)
    # Features, drawn as shading in head coordinates.
    eye_y = -0.02
    for sgn in (-1, 1):
        _, _, socket = ellipse(c, cx + sgn * 0.17 * s + tilt * 0.1 * s, cy + eye_y * s,
                               0.11 * s, 0.06 * s, tilt)
        c.paint(head & socket, skin * 0.55)
        _, _, pupil = ellipse(c, cx + sgn * 0.17 * s + tilt * 0.1 * s, cy + eye_y * s,
                              0.045 * s, 0.045 * s)
        c.paint(head & pupil, 0.08)
        _, _, brow = ellipse(c, cx + sgn * 0.17 * s + tilt * 0.12 * s, cy - 0.12 * s,
                             0.12 * s, 0.03 * s, tilt + sgn * 0.15)
        c.paint(head & brow, hair * 0.8)
    nose = polygon(c, [(cx + 0.01 * s, cy + 0.0 * s), (cx + 0.08 * s, cy + 0.20 * s),
                       (cx - 0.04 * s, cy + 0.21 * s)])
    c.paint(head & nose, skin * 0.72)
    _, _, mouth = ellipse(c, cx + tilt * 0.2 * s, cy + 0.31 * s, 0.13 * s, 0.025 * s, tilt)
    c.paint(head & mouth, skin * 0.45)
    # Hair: a cap over the top of the head, its line set per man.
    if hair >= 0:
        hu, hv, cap = ellipse(c, cx, cy - 0.08 * s, hw * 1.12, 0.52 * s, tilt)
        line = cy - (0.16 + 0.08 * rng.uniform()) * s + (c.x - cx) * 0.3 * rng.uniform(-1, 1)
        line = line + 0.18 * s * (np.abs(c.x - cx) > hw * 0.85)   # sideburns
        c.paint(cap & (c.y < line), hair * (0.6 + 0.5 * lambert(hu, hv)))


def build():
    c = Canvas()
    rng = np.random.RandomState(77)
    # Studio wall: dark, with a soft pool of light behind the group and a little mottle.
    d = np.sqrt(((c.x - 80) / 90.0) ** 2 + ((c.y - 40) / 60.0) ** 2)
    wall = 0.22 + 0.40 * np.exp(-d * d * 2.0)
    noise = np.kron(fractal_noise((H, W), seed=78, octaves=((6.0, 1.0), (2.0, 0.4))),
                    np.ones((SS, SS)))
    c.img = wall + 0.03 * noise
    # Back row (smaller, higher), then the front row.
    back = [(22, 27, 20.0), (60, 24, 20.5), (100, 25, 20.0), (138, 28, 19.5)]
    front = [(41, 50, 23.0), (80, 47, 23.5), (119, 50, 23.0)]
    for cx, cy, s in back + front:
        suit = rng.choice([0.18, 0.24, 0.30, 0.42, 0.50])
        hair = rng.choice([0.10, 0.15, 0.22, 0.45, 0.60, -1.0], p=[0.3, 0.2, 0.2, 0.1, 0.1, 0.1])
        tilt = rng.uniform(-0.12, 0.12)
        build_ = rng.uniform(-0.5, 0.8)
        man(c, cx, cy, s, suit, hair, tilt, build_, rng)
    small = c.img.reshape(H, SS, W, SS).mean(axis=(1, 3))
    small = np.clip(small / np.percentile(small, 99.8), 0, 1)
    return error_diffuse(small, 14, damping=0.4)
