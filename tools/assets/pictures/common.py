# SPDX-License-Identifier: MIT
"""Small helpers shared by the picture generators."""
import numpy as np
from scipy import ndimage


def fractal_noise(shape, seed, octaves=((24.0, 1.0), (10.0, 0.5), (4.0, 0.25), (1.5, 0.12)),
                  wrap=False):
    """Sum of smoothed white-noise layers (sigma, weight), normalised to -1..1."""
    rng = np.random.RandomState(seed)
    acc = np.zeros(shape)
    mode = "wrap" if wrap else "reflect"
    for sigma, weight in octaves:
        layer = ndimage.gaussian_filter(rng.standard_normal(shape), sigma, mode=mode)
        layer /= np.abs(layer).max() + 1e-12
        acc += weight * layer
    return acc / (np.abs(acc).max() + 1e-12)


def error_diffuse(img, levels, damping=0.8):
    """Floyd-Steinberg quantisation of a 0..1 picture to integer levels."""
    a = img.astype(np.float64) * (levels - 1)
    h, w = a.shape
    out = np.zeros((h, w), np.uint8)
    for y in range(h):
        for x in range(w):
            old = a[y, x]
            new = min(levels - 1, max(0, int(np.floor(old + 0.5))))
            out[y, x] = new
            err = (old - new) * damping   # damped: dither only where it hides banding
            if x + 1 < w:
                a[y, x + 1] += err * 7 / 16
            if y + 1 < h:
                if x > 0:
                    a[y + 1, x - 1] += err * 3 / 16
                a[y + 1, x] += err * 5 / 16
                if x + 1 < w:
                    a[y + 1, x + 1] += err * 1 / 16
    return out


def to_levels(img, levels):
    """Maps 0..1 to integer levels 0..levels-1 with rounding."""
    return np.clip(np.floor(img * (levels - 1) + 0.5), 0, levels - 1).astype(np.uint8)


def save_preview(pixels, maxval, path, scale=4):
    from PIL import Image
    img = (pixels.astype(np.float64) * 255.0 / maxval).clip(0, 255).astype(np.uint8)
    Image.fromarray(img).resize((img.shape[1] * scale, img.shape[0] * scale),
                                Image.NEAREST).save(path)
