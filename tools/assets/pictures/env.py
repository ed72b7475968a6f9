# SPDX-License-Identifier: MIT
"""The objects' environment texture: 256x128, values 0..63.

Columns 0..127 are flat 63. Columns 128..255 hold a chrome ball: a sphere that mirrors a
bright cloudy sky over a dark mottled ground, with a sharp horizon glint and two light
sources as highlights. The mesh objects look up this picture by their normals, so its
middle (radius about 35 texels) is what they show most.
"""
import numpy as np

from common import fractal_noise, to_levels

SIZE = 128
RADIUS = 50.0


def sphere_map():
    y, x = np.mgrid[0:SIZE, 0:SIZE].astype(np.float64)
    nx = (x + 0.5 - SIZE / 2) / RADIUS
    ny = (y + 0.5 - SIZE / 2) / RADIUS
    r2 = nx * nx + ny * ny
    inside = r2 < 1.0
    nz = np.sqrt(np.clip(1.0 - r2, 0.0, 1.0))
    # Reflection of a view ray (0, 0, -1) about the normal.
    rx, ry, rz = 2 * nz * nx, 2 * nz * ny, 2 * nz * nz - 1
    # Environment coordinates: elevation (up = -y); the noise fields are sampled on a plane
    # seen from the centre of each hemisphere, which has no seam or pole.
    elev = -ry
    denom = 1.0 + np.abs(elev)
    pu = rx / denom
    pv = rz / denom
    n = SIZE * 2
    clouds = fractal_noise((n, n), seed=1101, octaves=((10.0, 1.0), (4.0, 0.6), (1.5, 0.3)))
    ground_noise = fractal_noise((n, n), seed=1102, octaves=((7.0, 1.0), (2.5, 0.7), (1.0, 0.4)))
    iu = np.clip(((pu + 1) * 0.5 * (n - 1)).astype(int), 0, n - 1)
    iv = np.clip(((pv + 1) * 0.5 * (n - 1)).astype(int), 0, n - 1)
    c = clouds[iv, iu]
    g = ground_noise[iv, iu]
    sky = 0.42 + 0.48 * np.clip(elev, 0, 1) ** 0.7 + 0.25 * c
    ground = 0.24 + 0.14 * g - 0.12 * np.clip(-elev, 0, 1)
    horizon = np.exp(-(elev / 0.06) ** 2)
    env = np.where(elev > 0, sky, ground) + 0.45 * horizon
    # Two lights: a broad one up and to the left, a small sharp one to the right.
    def light(lx, ly, lz, power, gain):
        norm = np.sqrt(lx * lx + ly * ly + lz * lz)
        d = (rx * lx + ry * ly + rz * lz) / norm
        return gain * np.clip(d, 0, 1) ** power
    env += light(-0.6, -0.7, 0.4, 30, 0.9) + light(0.7, -0.2, 0.7, 250, 1.2)
    # Darken towards the rim like a real mirror ball seen under grazing light.
    env *= 0.55 + 0.45 * nz ** 0.5
    out = np.where(inside, env, 0.0)
    # A faint soft edge so the silhouette is not jagged.
    edge = np.clip((1.0 - np.sqrt(r2)) * RADIUS + 0.5, 0, 1)
    out = out * edge
    return np.clip(out, 0, 1)


def build():
    tex = np.full((128, 256), 63, np.uint8)
    tex[:, 128:] = to_levels(sphere_map(), 64)
    return tex
