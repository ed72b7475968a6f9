# SPDX-License-Identifier: MIT
"""The face photograph: 160x100, grey levels 0..15.

Source: the NASA astronaut portrait (public domain) that Debian's python3-skimage ships
as skimage/data/astronaut.png. The head is cropped, converted to grey, its contrast
stretched over all 16 levels, gently sharpened and
vignetted to black at the corners; the quantisation diffuses its error so
that smooth skin keeps its shading instead of breaking into bands.
"""
import numpy as np
from PIL import Image, ImageFilter

from common import error_diffuse

SOURCE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"
CROP = (97, 22, 353, 182)        # 256x160 around the head, the picture's 1.6 aspect
W, H = 160, 100


def build():
    rgb = Image.open(SOURCE).convert("RGB").crop(CROP)
    # Luma with a little extra red keeps skin light and lips/eyes dark.
    a = np.asarray(rgb, dtype=np.float64) / 255.0
    grey = 0.40 * a[..., 0] + 0.50 * a[..., 1] + 0.10 * a[..., 2]
    img = Image.fromarray((grey * 255).astype(np.uint8)).resize((W, H), Image.LANCZOS)
    img = img.filter(ImageFilter.UnsharpMask(radius=1.2, percent=60, threshold=0))
    g = np.asarray(img, dtype=np.float64) / 255.0
    lo, hi = np.percentile(g, 1.0), np.percentile(g, 99.5)
    g = np.clip((g - lo) / (hi - lo), 0, 1) ** 0.9
    # Soft vignette: the pale studio backdrop falls off to black so the face stands out.
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    d = np.sqrt(((x - 79) / 78.0) ** 2 + ((y - 48) / 66.0) ** 2)
    g *= np.clip(1.25 - 0.9 * d ** 2, 0.12, 1.0)
    g = np.clip(g / np.percentile(g, 99.7), 0, 1)
    return error_diffuse(g, 16)
