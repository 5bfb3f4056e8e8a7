#!/usr/bin/env python3
"""Draws the nine launcher images into Patcher/patcher-assets/.

    python3 tools/make_artwork.py [output-dir]

Everything is drawn from code with Pillow and a Debian font (Linux Libertine,
DejaVu Serif as fallback); random details use fixed seeds, so two runs with the
same packages give the same bytes. Missing packages are installed with apt-get
(as root), and the script re-runs itself under Debian's /usr/bin/python3 when
the interpreter on PATH has no Pillow.
"""
import math
import os
import random
import shutil
import subprocess
import sys

APT_PACKAGES = ["python3-pil", "fonts-linuxlibertine", "fonts-dejavu-core"]
LOGO_FONTS = [
    "/usr/share/fonts/opentype/linux-libertine/LinLibertine_RB.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
]
CAPS_FONTS = [
    "/usr/share/fonts/opentype/linux-libertine/LinLibertine_RZ.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
]


def ensure_dependencies():
    try:
        import PIL  # noqa: F401
        have_pil = True
    except ImportError:
        have_pil = False
    fonts_ok = any(os.path.exists(p) for p in LOGO_FONTS)
    if have_pil and fonts_ok:
        return
    missing = [p for p in APT_PACKAGES
               if subprocess.run(["dpkg", "-s", p], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL).returncode != 0]
    if missing:
        if shutil.which("apt-get") is None or os.geteuid() != 0:
            sys.exit("make_artwork: please install " + " ".join(missing))
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        if subprocess.run(["apt-get", "install", "-y"] + missing, env=env).returncode != 0:
            subprocess.run(["apt-get", "update"], env=env, check=True)
            subprocess.run(["apt-get", "install", "-y"] + missing, env=env, check=True)
    if not have_pil:
        system_python = "/usr/bin/python3"
        if os.path.realpath(sys.executable) != os.path.realpath(system_python) \
                and os.environ.get("MAKE_ARTWORK_REEXEC") != "1":
            os.environ["MAKE_ARTWORK_REEXEC"] = "1"
            os.execv(system_python, [system_python] + sys.argv)


ensure_dependencies()

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont  # noqa: E402

SS = 4  # supersampling factor for vector-like shapes


def font_path(candidates):
    for p in candidates:
        if os.path.exists(p):
            return p
    sys.exit("make_artwork: no usable font found")


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(int(round(lerp(a, b, t))) for a, b in zip(c1, c2))


def vertical_gradient(size, stops):
    """stops: list of (position 0..1, rgb or rgba)."""
    w, h = size
    mode = "RGBA" if len(stops[0][1]) == 4 else "RGB"
    col = Image.new(mode, (1, h))
    px = col.load()
    for y in range(h):
        t = y / max(1, h - 1)
        for i in range(len(stops) - 1):
            p0, c0 = stops[i]
            p1, c1 = stops[i + 1]
            if t <= p1 or i == len(stops) - 2:
                u = 0 if p1 == p0 else min(1, max(0, (t - p0) / (p1 - p0)))
                px[0, y] = mix(c0, c1, u)
                break
    return col.resize((w, h), Image.NEAREST)


def radial(size, center, radius, inner, outer, power=1.0):
    w, h = size
    img = Image.new("RGBA", size)
    px = img.load()
    cx, cy = center
    for y in range(h):
        for x in range(w):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) / radius
            t = min(1.0, d) ** power
            px[x, y] = mix(inner, outer, t)
    return img


def noise_layer(size, seed, amount):
    """Grey noise centred on 128, as an L image."""
    rnd = random.Random(seed)
    w, h = size
    data = bytes(max(0, min(255, int(128 + rnd.gauss(0, amount)))) for _ in range(w * h))
    return Image.frombytes("L", size, data)


def ridge(rnd, width, base, amplitude, roughness, octaves=6):
    """Mountain profile: sum of random sines, heights per x."""
    waves = []
    freq = 1.0
    amp = 1.0
    for _ in range(octaves):
        waves.append((freq, amp, rnd.uniform(0, math.tau)))
        freq *= 2.1
        amp *= roughness
    total = sum(a for _, a, _ in waves)
    out = []
    for x in range(width):
        u = x / width * math.tau
        v = sum(a * math.sin(f * u * 1.7 + p) for f, a, p in waves) / total
        out.append(base - amplitude * v)
    return out


# ---------------------------------------------------------------------------
# background.jpg: a night landscape with a moon, mountains, a lit keep and mist.

def make_background(path):
    W, H = 1650, 320
    rnd = random.Random(7)
    img = vertical_gradient((W, H), [
        (0.0, (6, 11, 28)),
        (0.45, (17, 33, 68)),
        (0.72, (38, 58, 98)),
        (1.0, (24, 36, 66)),
    ]).convert("RGBA")

    # Stars.
    stars = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    sd = ImageDraw.Draw(stars)
    for _ in range(520):
        x = rnd.uniform(0, W)
        y = rnd.uniform(0, H * 0.62) ** 1.0
        b = rnd.random()
        a = int(60 + 180 * b * (1 - y / (H * 0.7)))
        r = 0.5 if b < 0.85 else 1.1
        tint = (255, 244, 214) if rnd.random() < 0.3 else (214, 228, 255)
        sd.ellipse((x - r, y - r, x + r, y + r), fill=tint + (max(0, a),))
    img = Image.alpha_composite(img, stars)

    # Moon with halo, right of centre.
    mx, my, mr = 1230, 116, 34
    halo = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    hd = ImageDraw.Draw(halo)
    for i, (rad, alpha) in enumerate([(210, 26), (140, 40), (90, 60), (56, 90)]):
        hd.ellipse((mx - rad, my - rad, mx + rad, my + rad), fill=(236, 214, 160, alpha))
    halo = halo.filter(ImageFilter.GaussianBlur(38))
    img = Image.alpha_composite(img, halo)
    moon = Image.new("RGBA", (W * 2, H * 2), (0, 0, 0, 0))
    md = ImageDraw.Draw(moon)
    md.ellipse(((mx - mr) * 2, (my - mr) * 2, (mx + mr) * 2, (my + mr) * 2), fill=(250, 238, 206, 255))
    for _ in range(9):
        cx = mx + rnd.uniform(-mr * 0.6, mr * 0.6)
        cy = my + rnd.uniform(-mr * 0.6, mr * 0.6)
        cr = rnd.uniform(2.5, 6.5)
        md.ellipse(((cx - cr) * 2, (cy - cr) * 2, (cx + cr) * 2, (cy + cr) * 2), fill=(238, 224, 190, 255))
    moon = moon.resize((W, H), Image.LANCZOS).filter(ImageFilter.GaussianBlur(0.8))
    img = Image.alpha_composite(img, moon)

    # Faint clouds drifting across the moon.
    clouds = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    cd = ImageDraw.Draw(clouds)
    for _ in range(26):
        cx = rnd.uniform(0, W)
        cy = rnd.uniform(70, 170)
        cw = rnd.uniform(80, 260)
        ch = rnd.uniform(8, 18)
        cd.ellipse((cx - cw, cy - ch, cx + cw, cy + ch), fill=(120, 140, 190, rnd.randint(16, 34)))
    clouds = clouds.filter(ImageFilter.GaussianBlur(9))
    img = Image.alpha_composite(img, clouds)

    def mountain_layer(heights, color, mist_alpha, blur=0):
        layer = Image.new("RGBA", (W * 2, H * 2), (0, 0, 0, 0))
        d = ImageDraw.Draw(layer)
        pts = [(0, H * 2)] + [(x * 2, heights[x] * 2) for x in range(W)] + [(W * 2, H * 2)]
        d.polygon(pts, fill=color + (255,))
        layer = layer.resize((W, H), Image.LANCZOS)
        if blur:
            layer = layer.filter(ImageFilter.GaussianBlur(blur))
        out = Image.alpha_composite(img, layer)
        if mist_alpha:
            mist = vertical_gradient((W, H), [(0.0, (150, 170, 210, 0)), (0.6, (150, 170, 210, 0)),
                                              (0.82, (150, 170, 210, mist_alpha)),
                                              (1.0, (150, 170, 210, 0))])
            out = Image.alpha_composite(out, mist)
        return out

    far = ridge(rnd, W, 168, 46, 0.52)
    img = mountain_layer(far, (44, 62, 104), 34, blur=0.6)
    mid = ridge(rnd, W, 214, 42, 0.55)
    img = mountain_layer(mid, (27, 40, 74), 30)

    # The keep on the near hill, with gold-lit windows.
    near = ridge(rnd, W, 262, 30, 0.5)
    kx = 1010
    hill_top = min(near[kx - 60:kx + 60])
    for x in range(kx - 150, kx + 150):
        t = 1 - abs(x - kx) / 150
        near[x] = lerp(near[x], hill_top - 26, math.sin(t * math.pi / 2) ** 1.6)
    castle = Image.new("RGBA", (W * SS // 2, H * SS // 2), (0, 0, 0, 0))
    k = SS // 2
    cdw = ImageDraw.Draw(castle)
    base = hill_top - 22
    dark = (13, 20, 40, 255)

    def rect(x0, y0, x1, y1):
        cdw.rectangle((x0 * k, y0 * k, x1 * k, y1 * k), fill=dark)

    def spire(x0, x1, y0, tip):
        cdw.polygon([(x0 * k, y0 * k), (x1 * k, y0 * k), ((x0 + x1) / 2 * k, tip * k)], fill=dark)

    rect(kx - 70, base - 34, kx + 70, base + 30)           # curtain wall
    for i in range(-70, 71, 12):                             # battlements
        rect(kx + i, base - 40, kx + i + 6, base - 34)
    rect(kx - 92, base - 64, kx - 64, base + 30)             # left tower
    spire(kx - 97, kx - 59, base - 64, base - 100)
    rect(kx + 64, base - 58, kx + 90, base + 30)             # right tower
    spire(kx + 59, kx + 95, base - 58, base - 90)
    rect(kx - 22, base - 92, kx + 22, base - 30)             # keep
    spire(kx - 28, kx + 28, base - 92, base - 140)
    rect(kx - 1, base - 156, kx + 1, base - 138)             # banner pole
    cdw.polygon([(kx * k + k, (base - 156) * k), ((kx + 16) * k, (base - 151) * k),
                 (kx * k + k, (base - 146) * k)], fill=dark)
    castle = castle.resize((W, H), Image.LANCZOS)
    img = Image.alpha_composite(img, castle)

    windows = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    wd = ImageDraw.Draw(windows)
    lights = [(kx - 8, base - 76), (kx + 5, base - 76), (kx - 2, base - 56), (kx - 80, base - 44),
              (kx - 80, base - 24), (kx + 75, base - 40), (kx - 40, base - 16), (kx + 30, base - 14),
              (kx + 48, base - 20)]
    for x, y in lights:
        wd.rectangle((x, y, x + 3, y + 6), fill=(255, 200, 110, 255))
    glow = windows.filter(ImageFilter.GaussianBlur(5))
    img = Image.alpha_composite(img, glow)
    img = Image.alpha_composite(img, glow)
    img = Image.alpha_composite(img, windows)

    img = mountain_layer(near, (14, 22, 42), 0)

    # Pines on the near ridge.
    trees = Image.new("RGBA", (W * 2, H * 2), (0, 0, 0, 0))
    td = ImageDraw.Draw(trees)
    x = 0
    while x < W:
        x += rnd.uniform(5, 22)
        if abs(x - kx) < 160:
            continue
        xi = int(min(W - 1, x))
        ground = near[xi] + 3
        th = rnd.uniform(12, 30)
        tw = th * rnd.uniform(0.28, 0.38)
        td.polygon([((x - tw) * 2, ground * 2), ((x + tw) * 2, ground * 2), (x * 2, (ground - th) * 2)],
                   fill=(9, 15, 31, 255))
    trees = trees.resize((W, H), Image.LANCZOS)
    img = Image.alpha_composite(img, trees)

    # Lake at the foot with the moon's reflection.
    lake_top = 292
    lake = vertical_gradient((W, H - lake_top), [(0.0, (30, 46, 84, 255)), (1.0, (10, 16, 34, 255))])
    img.paste(lake, (0, lake_top))
    refl = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    rd = ImageDraw.Draw(refl)
    for i in range(14):
        y = lake_top + 3 + i * 2
        half = 30 - i * 1.6 + rnd.uniform(-4, 4)
        rd.line((mx - half, y, mx + half, y), fill=(240, 220, 170, 150 - i * 9), width=1)
    for _ in range(40):
        y = rnd.uniform(lake_top + 2, H - 2)
        x0 = rnd.uniform(0, W)
        rd.line((x0, y, x0 + rnd.uniform(10, 50), y), fill=(120, 150, 210, 40), width=1)
    refl = refl.filter(ImageFilter.GaussianBlur(0.7))
    img = Image.alpha_composite(img, refl)

    # Grain, to keep the gradients from banding.
    grain = noise_layer((W, H), 11, 3.0)
    rgb = img.convert("RGB")
    rgb = ImageChops.add(rgb, Image.merge("RGB", [grain] * 3), 1.0, -128)
    rgb.save(path, "JPEG", quality=88, optimize=True, progressive=False, subsampling=0)


# ---------------------------------------------------------------------------
# logo.png: "Korvale" in gilded serif capitals with a small "ONLINE" below.

def gold_fill(size, top=(255, 236, 170), mid=(226, 176, 82), low=(150, 98, 30)):
    return vertical_gradient(size, [(0.0, top + (255,)), (0.55, mid + (255,)), (1.0, low + (255,))])


def make_logo(path):
    W, H = 428, 151
    S = SS
    big = (W * S, H * S)
    font = ImageFont.truetype(font_path(LOGO_FONTS), 104 * S)
    small = ImageFont.truetype(font_path(CAPS_FONTS), 19 * S)

    word = "Korvale"
    mask = Image.new("L", big, 0)
    md = ImageDraw.Draw(mask)
    bbox = md.textbbox((0, 0), word, font=font)
    tw, th = bbox[2] - bbox[0], bbox[3] - bbox[1]
    tx = (big[0] - tw) // 2 - bbox[0]
    ty = 8 * S - bbox[1]
    md.text((tx, ty), word, font=font, fill=255)
    text_bottom = ty + bbox[3]

    outline = Image.new("L", big, 0)
    ImageDraw.Draw(outline).text((tx, ty), word, font=font, fill=255, stroke_width=3 * S, stroke_fill=255)

    sub = "O N L I N E"
    sd = ImageDraw.Draw(mask)
    sb = sd.textbbox((0, 0), sub, font=small)
    sw = sb[2] - sb[0]
    sx = (big[0] - sw) // 2 - sb[0]
    sy = text_bottom + 10 * S - sb[1]
    sub_mask = Image.new("L", big, 0)
    subd = ImageDraw.Draw(sub_mask)
    subd.text((sx, sy), sub, font=small, fill=255)
    # Rules either side of the subtitle, ending in small diamonds.
    ly = sy + (sb[1] + sb[3]) // 2
    for side in (-1, 1):
        x_in = big[0] // 2 + side * (sw // 2 + 14 * S)
        x_out = big[0] // 2 + side * (sw // 2 + 96 * S)
        subd.line((x_in, ly, x_out, ly), fill=255, width=2 * S)
        d = 5 * S
        subd.polygon([(x_out, ly - d), (x_out + side * d, ly), (x_out, ly + d), (x_out - side * d, ly)], fill=255)
    ImageDraw.Draw(outline).bitmap((0, 0), sub_mask.filter(ImageFilter.MaxFilter(2 * S + 1)), fill=255)

    out = Image.new("RGBA", big, (0, 0, 0, 0))
    # Soft dark glow behind everything for legibility over the landscape.
    glow = outline.filter(ImageFilter.GaussianBlur(9 * S))
    out.paste((4, 8, 20, 255), (0, 0), glow.point(lambda v: int(v * 0.75)))
    # Dark bronze outline.
    out.paste((46, 28, 8, 255), (0, 0), outline)
    # Gold body with a bright bevel on top edges.
    gold = gold_fill(big)
    letters = ImageChops.lighter(mask, sub_mask)
    out.paste(gold, (0, 0), letters)
    shifted = ImageChops.offset(letters, 0, 2 * S)
    bevel = ImageChops.subtract(letters, shifted).filter(ImageFilter.GaussianBlur(S))
    out.paste((255, 250, 222, 255), (0, 0), bevel.point(lambda v: int(v * 0.8)))
    inner_shade = ImageChops.subtract(letters, ImageChops.offset(letters, 0, -2 * S))
    out.paste((120, 70, 18, 255), (0, 0), inner_shade.point(lambda v: int(v * 0.6)))
    out = out.resize((W, H), Image.LANCZOS)
    out.save(path, "PNG", optimize=True)


# ---------------------------------------------------------------------------
# panel.png: parchment card inside a gilded frame, for a 56 px nine-slice.

def rounded_mask(size, box, radius, scale=SS):
    w, h = size
    m = Image.new("L", (w * scale, h * scale), 0)
    x0, y0, x1, y1 = box
    ImageDraw.Draw(m).rounded_rectangle((x0 * scale, y0 * scale, x1 * scale - 1, y1 * scale - 1),
                                        radius * scale, fill=255)
    return m.resize(size, Image.LANCZOS)


def make_panel(path):
    N = 400
    size = (N, N)
    out = Image.new("RGBA", size, (0, 0, 0, 0))

    outer = rounded_mask(size, (0, 0, N, N), 24)
    band_in = rounded_mask(size, (7, 7, N - 7, N - 7), 18)
    parchment_m = rounded_mask(size, (8, 8, N - 8, N - 8), 17)

    # Gold band: bevelled from bright top-left to deep bottom-right.
    band = Image.new("RGBA", size)
    px = band.load()
    for y in range(N):
        for x in range(N):
            t = (x + y) / (2 * N)
            e = min(x, y, N - 1 - x, N - 1 - y)
            ridge_t = abs(e - 3.5) / 3.5
            base = mix((246, 214, 140), (150, 104, 38), t)
            px[x, y] = mix(base, (96, 62, 18), min(1.0, ridge_t) * 0.55) + (255,)
    out.paste(band, (0, 0), outer)

    # Parchment, with a faint warm vignette near the frame and fine grain.
    parch = Image.new("RGBA", size)
    pp = parch.load()
    for y in range(N):
        for x in range(N):
            e = min(x, y, N - 1 - x, N - 1 - y)
            v = max(0.0, 1.0 - (e - 8) / 26.0)
            pp[x, y] = mix((242, 231, 204), (222, 199, 150), v ** 1.5) + (255,)
    grain = noise_layer(size, 23, 2.2)
    parch_rgb = ImageChops.add(parch.convert("RGB"), Image.merge("RGB", [grain] * 3), 1.0, -128)
    parch = parch_rgb.convert("RGBA")
    out.paste(parch, (0, 0), parchment_m)

    # Dark seam between band and parchment, then a fine inner gold filet.
    d = ImageDraw.Draw(out)
    seam = ImageChops.subtract(band_in, parchment_m)
    out.paste((82, 54, 16, 255), (0, 0), seam)
    fil = Image.new("L", (N * SS, N * SS), 0)
    fd = ImageDraw.Draw(fil)
    fd.rounded_rectangle((15 * SS, 15 * SS, (N - 15) * SS, (N - 15) * SS), 11 * SS, outline=255, width=int(1.6 * SS))
    fil = fil.resize(size, Image.LANCZOS)
    out.paste((184, 140, 62, 255), (0, 0), fil)

    # Corner ornaments: a small gold diamond with a dot, inside the slice.
    orn = Image.new("L", (N * SS, N * SS), 0)
    od = ImageDraw.Draw(orn)
    for cx, cy in ((15, 15), (N - 15, 15), (15, N - 15), (N - 15, N - 15)):
        r = 6.5
        od.polygon([((cx) * SS, (cy - r) * SS), ((cx + r) * SS, cy * SS), (cx * SS, (cy + r) * SS),
                    ((cx - r) * SS, cy * SS)], fill=255)
    orn = orn.resize(size, Image.LANCZOS)
    out.paste((214, 170, 84, 255), (0, 0), orn)
    dots = Image.new("L", (N * SS, N * SS), 0)
    dd = ImageDraw.Draw(dots)
    for cx, cy in ((15, 15), (N - 15, 15), (15, N - 15), (N - 15, N - 15)):
        dd.ellipse(((cx - 2) * SS, (cy - 2) * SS, (cx + 2) * SS, (cy + 2) * SS), fill=255)
    dots = dots.resize(size, Image.LANCZOS)
    out.paste((255, 241, 196, 255), (0, 0), dots)
    del d
    out.save(path, "PNG", optimize=True)


# ---------------------------------------------------------------------------
# pill-play.png: blue enamel pill with a gold rim and a gloss.

def make_pill(path):
    W, H = 291, 58
    size = (W, H)
    out = Image.new("RGBA", size, (0, 0, 0, 0))
    outer = rounded_mask(size, (0, 0, W, H), H / 2)
    inner = rounded_mask(size, (3, 3, W - 3, H - 3), (H - 6) / 2)
    rim = vertical_gradient(size, [(0.0, (255, 232, 160, 255)), (0.5, (210, 160, 70, 255)),
                                   (1.0, (128, 86, 26, 255))])
    out.paste(rim, (0, 0), outer)
    body = vertical_gradient(size, [(0.0, (108, 184, 255, 255)), (0.48, (40, 124, 230, 255)),
                                    (1.0, (14, 60, 150, 255))])
    out.paste(body, (0, 0), inner)
    # Inner glow at the bottom centre.
    glow = Image.new("RGBA", size, (0, 0, 0, 0))
    ImageDraw.Draw(glow).ellipse((W * 0.1, H * 0.6, W * 0.9, H * 1.4), fill=(120, 200, 255, 70))
    glow = glow.filter(ImageFilter.GaussianBlur(8))
    gm = ImageChops.multiply(glow.getchannel("A"), inner)
    out.paste(glow.convert("RGB"), (0, 0), gm)
    # Gloss on the upper half.
    gloss_m = rounded_mask(size, (8, 5, W - 8, H // 2 + 1), (H // 2 - 4) / 2)
    gloss = vertical_gradient(size, [(0.0, (255, 255, 255, 120)), (0.5, (255, 255, 255, 10)),
                                     (1.0, (255, 255, 255, 0))])
    g = Image.new("RGBA", size, (0, 0, 0, 0))
    g.paste(gloss, (0, 0), gloss_m)
    out = Image.alpha_composite(out, g)
    out.save(path, "PNG", optimize=True)


# ---------------------------------------------------------------------------
# separator.png: a gold rule fading at both ends with a central jewel.

def make_separator(path):
    W, H = 393, 48
    S = SS
    m = Image.new("L", (W * S, H * S), 0)
    d = ImageDraw.Draw(m)
    cy = H / 2
    cx = W / 2
    d.line((4 * S, cy * S, (cx - 30) * S, cy * S), fill=255, width=int(1.6 * S))
    d.line(((cx + 30) * S, cy * S, (W - 4) * S, cy * S), fill=255, width=int(1.6 * S))
    d.line((60 * S, (cy - 5) * S, (cx - 36) * S, (cy - 5) * S), fill=150, width=S)
    d.line(((cx + 36) * S, (cy - 5) * S, (W - 60) * S, (cy - 5) * S), fill=150, width=S)
    d.line((60 * S, (cy + 5) * S, (cx - 36) * S, (cy + 5) * S), fill=150, width=S)
    d.line(((cx + 36) * S, (cy + 5) * S, (W - 60) * S, (cy + 5) * S), fill=150, width=S)
    r = 14
    d.polygon([(cx * S, (cy - r) * S), ((cx + r) * S, cy * S), (cx * S, (cy + r) * S), ((cx - r) * S, cy * S)],
              outline=255, width=int(2 * S))
    r2 = 7
    d.polygon([(cx * S, (cy - r2) * S), ((cx + r2) * S, cy * S), (cx * S, (cy + r2) * S),
               ((cx - r2) * S, cy * S)], fill=255)
    for s in (-1, 1):
        x = cx + s * 22
        d.ellipse(((x - 2.6) * S, (cy - 2.6) * S, (x + 2.6) * S, (cy + 2.6) * S), fill=255)
        x = cx + s * 112
        d.polygon([(x * S, (cy - 4) * S), ((x + 4) * S, cy * S), (x * S, (cy + 4) * S), ((x - 4) * S, cy * S)],
                  fill=255)
    m = m.resize((W, H), Image.LANCZOS)
    # Fade towards both ends.
    fade = Image.new("L", (W, 1))
    for x in range(W):
        t = abs(x - cx) / cx
        fade.putpixel((x, 0), int(255 * max(0.0, 1 - t ** 2.2)))
    m = ImageChops.multiply(m, fade.resize((W, H)))
    gold = gold_fill((W, H), top=(255, 230, 160), mid=(224, 178, 90), low=(170, 120, 46))
    glow = m.filter(ImageFilter.GaussianBlur(3)).point(lambda v: int(v * 0.45))
    out = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    out.paste((216, 175, 90, 255), (0, 0), glow)
    out.paste(gold, (0, 0), m)
    out.save(path, "PNG", optimize=True)


# ---------------------------------------------------------------------------
# nav-icon-sprite.png: six 44 px gold icons stacked vertically
# (home, news, settings, repair, support, web).

def icon_home(d, s):
    d.polygon([(22 * s, 7 * s), (39 * s, 21 * s), (35 * s, 21 * s), (22 * s, 11 * s), (9 * s, 21 * s),
               (5 * s, 21 * s)], fill=255)
    d.rectangle((11 * s, 20 * s, 33 * s, 37 * s), fill=255)
    d.rectangle((19 * s, 26 * s, 25 * s, 37 * s), fill=0)
    d.rectangle((29 * s, 9 * s, 33 * s, 16 * s), fill=255)


def icon_news(d, s):
    d.rounded_rectangle((8 * s, 8 * s, 36 * s, 36 * s), 3 * s, fill=255)
    d.rounded_rectangle((11 * s, 11 * s, 33 * s, 33 * s), 1 * s, fill=0)
    d.rectangle((14 * s, 14 * s, 30 * s, 18 * s), fill=255)
    for y in (22, 26, 30):
        d.rectangle((14 * s, y * s, 30 * s, (y + 1.6) * s), fill=255)


def icon_settings(d, s):
    cx = cy = 22
    teeth = 8
    pts = []
    for i in range(teeth * 4):
        a = i / (teeth * 4) * math.tau
        r = 16 if (i % 4) in (1, 2) else 12
        pts.append(((cx + r * math.cos(a)) * s, (cy + r * math.sin(a)) * s))
    d.polygon(pts, fill=255)
    d.ellipse(((cx - 5.5) * s, (cy - 5.5) * s, (cx + 5.5) * s, (cy + 5.5) * s), fill=0)


def icon_repair(d, s):
    # A wrench drawn as a rotated bar with an open ring head.
    a = math.radians(45)
    ca, sa = math.cos(a), math.sin(a)

    def rot(x, y):
        return ((22 + x * ca - y * sa) * s, (22 + x * sa + y * ca) * s)

    d.polygon([rot(-3, -2), rot(14, -2), rot(17, 0), rot(14, 2.5), rot(-3, 2.5)], fill=255)
    d.polygon([rot(-3, -3.2), rot(16, -3.2), rot(18.5, 0), rot(16, 3.7), rot(-3, 3.7)], fill=255)
    hx, hy = rot(-9, 0)
    d.ellipse((hx - 9 * s, hy - 9 * s, hx + 9 * s, hy + 9 * s), fill=255)
    mx, my = rot(-13, 0)
    d.ellipse((mx - 5 * s, my - 5 * s, mx + 5 * s, my + 5 * s), fill=0)
    d.polygon([rot(-22, -3.6), rot(-12, -3.6), rot(-12, 3.6), rot(-22, 3.6)], fill=0)


def icon_support(d, s):
    d.ellipse((6 * s, 6 * s, 38 * s, 38 * s), fill=255)
    d.ellipse((13 * s, 13 * s, 31 * s, 31 * s), fill=0)
    for a in (45, 135, 225, 315):
        r = math.radians(a)
        for off in (-4, 4):
            pass
        cx = 22 + 12.5 * math.cos(r)
        cy = 22 + 12.5 * math.sin(r)
        d.ellipse(((cx - 4) * s, (cy - 4) * s, (cx + 4) * s, (cy + 4) * s), fill=0)


def icon_web(d, s):
    d.ellipse((6 * s, 6 * s, 38 * s, 38 * s), fill=255)
    d.ellipse((8.6 * s, 8.6 * s, 35.4 * s, 35.4 * s), fill=0)
    d.ellipse((15 * s, 7 * s, 29 * s, 37 * s), outline=255, width=int(2.4 * s))
    d.line((22 * s, 7 * s, 22 * s, 37 * s), fill=255, width=int(2.4 * s))
    d.line((7 * s, 22 * s, 37 * s, 22 * s), fill=255, width=int(2.4 * s))
    d.line((10 * s, 15 * s, 34 * s, 15 * s), fill=255, width=int(2 * s))
    d.line((10 * s, 29 * s, 34 * s, 29 * s), fill=255, width=int(2 * s))


def make_sprite(path):
    T = 44
    S = 8
    sheet = Image.new("RGBA", (T, T * 6), (0, 0, 0, 0))
    for i, draw_icon in enumerate([icon_home, icon_news, icon_settings, icon_repair, icon_support, icon_web]):
        m = Image.new("L", (T * S, T * S), 0)
        draw_icon(ImageDraw.Draw(m), S)
        m = m.resize((T, T), Image.LANCZOS)
        tile = Image.new("RGBA", (T, T), (0, 0, 0, 0))
        shadow = m.filter(ImageFilter.GaussianBlur(1.2)).point(lambda v: int(v * 0.7))
        tile.paste((0, 0, 0, 255), (0, 1), shadow)
        tile.paste(gold_fill((T, T), top=(255, 232, 164), mid=(226, 180, 92), low=(168, 118, 44)), (0, 0), m)
        sheet.paste(tile, (0, i * T), tile)
    sheet.save(path, "PNG", optimize=True)


# ---------------------------------------------------------------------------
# led-*.png: glowing gems for the server indicator.

def make_led(path, color):
    N = 64
    r, g, b = color
    out = radial((N, N), (32, 32), 32, (r, g, b, 170), (r, g, b, 0), power=0.7)
    gem = Image.new("RGBA", (N, N), (0, 0, 0, 0))
    body = radial((N, N), (27, 26), 26, mix((255, 255, 255), color, 0.3) + (255,),
                  mix((0, 0, 0), color, 0.5) + (255,), power=1.1)
    m = rounded_mask((N, N), (9, 9, 55, 55), 23)
    gem.paste(body, (0, 0), m)
    ring = Image.new("L", (N * SS, N * SS), 0)
    ImageDraw.Draw(ring).ellipse((9 * SS, 9 * SS, 55 * SS, 55 * SS), outline=255, width=int(3 * SS))
    ring = ring.resize((N, N), Image.LANCZOS)
    gem.paste((70, 48, 14, 255), (0, 0), ring)
    hl = Image.new("RGBA", (N, N), (0, 0, 0, 0))
    ImageDraw.Draw(hl).ellipse((18, 15, 34, 27), fill=(255, 255, 255, 200))
    hl = hl.filter(ImageFilter.GaussianBlur(2))
    out = Image.alpha_composite(out, gem)
    out = Image.alpha_composite(out, hl)
    out.save(path, "PNG", optimize=True)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    dest = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "Patcher", "patcher-assets")
    os.makedirs(dest, exist_ok=True)
    jobs = [
        ("background.jpg", make_background),
        ("logo.png", make_logo),
        ("panel.png", make_panel),
        ("pill-play.png", make_pill),
        ("separator.png", make_separator),
        ("nav-icon-sprite.png", make_sprite),
        ("led-green.png", lambda p: make_led(p, (61, 220, 132))),
        ("led-red.png", lambda p: make_led(p, (255, 75, 75))),
        ("led-amber.png", lambda p: make_led(p, (255, 180, 58))),
    ]
    for name, fn in jobs:
        fn(os.path.join(dest, name))
        print("wrote", os.path.join(dest, name))


if __name__ == "__main__":
    main()
