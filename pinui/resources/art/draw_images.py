#!/usr/bin/python3
"""Draws the PIN interface's bitmaps and icons into ../images/.

The build uses the committed images; run this only to change them:
    /usr/bin/python3 pinui/resources/art/draw_images.py
Needs python3-pil and fonts-wqy-microhei. Output is deterministic.

One palette for everything: the bank's gold for banners, the close mark
and the gold button faces; white lettering on gold; a jade green for the
bank's emblem and success; dark blue for bullets.
"""
import os
import struct

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "images")
FONT_FILE = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

GOLD = (188, 160, 111)
GOLD_LIGHT = (206, 182, 138)
GOLD_DARK = (160, 131, 84)
WHITE = (255, 255, 255)
JADE = (0, 122, 94)
JADE_LIGHT = (38, 166, 128)
BLUE_GREY = (187, 203, 212)
KEY_INK = (44, 62, 80)
GREY_FACE = (204, 204, 204)
GREY_INK = (68, 68, 68)
DIVIDER = (192, 192, 192)
BULLET = (15, 49, 91)
SUCCESS_GREEN = (46, 160, 67)

SS = 4  # supersampling factor for smooth edges


def font(size):
    return ImageFont.truetype(FONT_FILE, size)


def smooth(draw_fn, size, background, mode="RGB"):
    """Draws at SS times the size and scales down: antialiased shapes."""
    big = Image.new(mode, (size[0] * SS, size[1] * SS), background)
    draw_fn(ImageDraw.Draw(big), SS)
    return big.resize(size, Image.LANCZOS)


def vertical_gradient(size, top, bottom):
    img = Image.new("RGB", size)
    d = ImageDraw.Draw(img)
    w, h = size
    for y in range(h):
        t = y / max(1, h - 1)
        d.line([(0, y), (w, y)], fill=tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    return img


def text_centre(d, box, text, fnt, fill):
    x0, y0, x1, y1 = box
    l, t, r, b = d.textbbox((0, 0), text, font=fnt)
    d.text((x0 + (x1 - x0 - (r - l)) / 2 - l, y0 + (y1 - y0 - (b - t)) / 2 - t), text, font=fnt,
           fill=fill)


def emblem(d, s, cx, cy, r, ring=WHITE, field=JADE, mark=WHITE):
    """The bank's emblem: a jade disc in a white ring, a key whose bow is a
    stylised 'harbour' arc."""
    d.ellipse([(cx - r) * s, (cy - r) * s, (cx + r) * s, (cy + r) * s], fill=ring)
    ri = r * 0.84
    d.ellipse([(cx - ri) * s, (cy - ri) * s, (cx + ri) * s, (cy + ri) * s], fill=field)
    # Key bow: a ring, then the shaft and two bits.
    bo, bi = r * 0.36, r * 0.17
    bx, by = cx - r * 0.22, cy - r * 0.18
    d.ellipse([(bx - bo) * s, (by - bo) * s, (bx + bo) * s, (by + bo) * s], fill=mark)
    d.ellipse([(bx - bi) * s, (by - bi) * s, (bx + bi) * s, (by + bi) * s], fill=field)
    sw = r * 0.13
    sx0, sy0 = bx + bo * 0.7, by + bo * 0.7
    sx1, sy1 = cx + r * 0.48, cy + r * 0.52
    d.line([(sx0 * s, sy0 * s), (sx1 * s, sy1 * s)], fill=mark, width=max(1, int(sw * 2 * s)))
    for k in (0.55, 0.8):
        px = sx0 + (sx1 - sx0) * k
        py = sy0 + (sy1 - sy0) * k
        d.line([(px * s, py * s), ((px + r * 0.2) * s, (py - r * 0.2) * s)], fill=mark,
               width=max(1, int(sw * 1.6 * s)))
    # The harbour's wave along the bottom of the disc.
    d.arc([(cx - ri * 0.8) * s, (cy + ri * 0.35) * s, (cx + ri * 0.2) * s, (cy + ri * 0.95) * s],
          200, 340, fill=JADE_LIGHT, width=max(1, int(r * 0.07 * s)))


def banner(words, name="翠港银行", subline="QJ BANK"):
    w, h = 580, 42
    img = vertical_gradient((w, h), GOLD_LIGHT, GOLD)
    logo = smooth(lambda d, s: emblem(d, s, 17, 17, 15), (34, 34), GOLD_LIGHT)
    mask = smooth(lambda d, s: d.ellipse([2 * s, 2 * s, 32 * s, 32 * s], fill=255), (34, 34), 0,
                  "L")
    img.paste(logo, (10, 4), mask)
    d = ImageDraw.Draw(img)
    if subline:
        d.text((52, 6), name, font=font(19), fill=WHITE)
        d.text((53, 27), subline, font=font(9), fill=(250, 244, 230))
    else:
        # A name alone sits in the middle of the bar.
        _, t, _, b = d.textbbox((0, 0), name, font=font(19))
        d.text((52, (h - (b - t)) / 2 - t), name, font=font(19), fill=WHITE)
    d.line([(140, 10), (140, 32)], fill=(240, 228, 204), width=1)
    d.text((152, 9), words, font=font(17), fill=WHITE)
    # A thin darker rule along the bottom edge finishes the bar.
    d.line([(0, h - 1), (w, h - 1)], fill=GOLD_DARK)
    return img


def fitting_font(d, text, size_pt, width):
    """The face's font at size_pt, smaller if the words would not fit:
    English words are longer than the Chinese ones."""
    while size_pt > 8:
        l, _, r, _ = d.textbbox((0, 0), text, font=font(size_pt))
        if r - l <= width:
            break
        size_pt -= 1
    return font(size_pt)


def face(size, background, text, ink, size_pt, symbol=None):
    img = Image.new("RGB", size, background)
    d = ImageDraw.Draw(img)
    w, h = size
    # A one-pixel lighter line on top and a darker one at the bottom.
    d.line([(0, 0), (w, 0)], fill=tuple(min(255, c + 24) for c in background))
    d.line([(0, h - 1), (w, h - 1)], fill=tuple(max(0, c - 36) for c in background))
    box = (30, 0, w - 4, h) if symbol else (0, 0, w, h)
    if symbol:
        symbol(img, d)
    text_centre(d, box, text, fitting_font(d, text, size_pt, box[2] - box[0] - 6), ink)
    return img


def keyboard_symbol(img, d):
    # A small keyboard: rounded frame, two rows of keys and a space bar.
    def draw(dd, s):
        dd.rounded_rectangle([1 * s, 1 * s, 23 * s, 15 * s], radius=2 * s, outline=KEY_INK,
                             width=int(1.4 * s))
        for row, y in enumerate((4, 7.5)):
            for i in range(5 - row):
                x = 4 + i * 3.6 + row * 1.8
                dd.rectangle([x * s, y * s, (x + 2.2) * s, (y + 2) * s], fill=KEY_INK)
        dd.rectangle([7 * s, 11 * s, 17 * s, 12.6 * s], fill=KEY_INK)
    sym = smooth(draw, (25, 17), BLUE_GREY)
    img.paste(sym, (7, 7))


def close_mark():
    def draw(d, s):
        for a, b in (((17, 7), (28, 18)), ((28, 7), (17, 18))):
            d.line([(a[0] * s, a[1] * s), (b[0] * s, b[1] * s)], fill=WHITE, width=int(2.2 * s))
    # The banner's own shading behind it, so that the mark sits in the
    # banner without a visible box.
    back = vertical_gradient((45 * SS, 42 * SS), GOLD_LIGHT, GOLD).crop((0, 0, 45 * SS, 25 * SS))
    draw(ImageDraw.Draw(back), SS)
    return back.resize((45, 25), Image.LANCZOS).quantize(colors=64, method=Image.MEDIANCUT)


def key_picture(size, model8):
    w, h = size

    def draw(d, s):
        # Key body lying across, cap to the right, USB plug to the left.
        body = (48, 24, 226, 104) if not model8 else (44, 30, 236, 98)
        x0, y0, x1, y1 = body
        shade = (40, 44, 52) if not model8 else (232, 232, 236)
        edge = GOLD_DARK if not model8 else (150, 150, 160)
        d.rectangle([(x0 - 26) * s, (y0 + 22) * s, (x0 + 4) * s, (y1 - 22) * s], fill=(200, 200, 205),
                    outline=(140, 140, 150), width=int(1.2 * s))
        d.rectangle([(x0 - 20) * s, (y0 + 30) * s, (x0 - 12) * s, (y0 + 36) * s], fill=(120, 120, 130))
        d.rectangle([(x0 - 20) * s, (y1 - 36) * s, (x0 - 12) * s, (y1 - 30) * s], fill=(120, 120, 130))
        d.rounded_rectangle([x0 * s, y0 * s, x1 * s, y1 * s], radius=(16 if not model8 else 30) * s,
                            fill=shade, outline=edge, width=int(2 * s))
        # Display.
        dx0, dy0 = x0 + 18, y0 + 12
        d.rounded_rectangle([dx0 * s, dy0 * s, (dx0 + 78) * s, (dy0 + 30) * s], radius=3 * s,
                            fill=(176, 206, 178), outline=(90, 110, 92), width=int(1.2 * s))
        d.text(((dx0 + 8) * s, (dy0 + 5) * s), "OK?", font=font(16 * s), fill=(30, 52, 34))
        # Buttons: C, up, down, OK.
        bx = dx0 + 88
        ink = WHITE if not model8 else KEY_INK
        cap = (70, 76, 88) if not model8 else (205, 205, 212)
        for i, label in enumerate(("C", "▲", "▼")):
            cx, cy = bx + i * 26, y0 + 22
            d.ellipse([(cx - 9) * s, (cy - 9) * s, (cx + 9) * s, (cy + 9) * s], fill=cap,
                      outline=edge, width=int(1 * s))
            fnt = font((11 if label == "C" else 8) * s)
            l, t, r, b = d.textbbox((0, 0), label, font=fnt)
            d.text((cx * s - (r - l) / 2 - l, cy * s - (b - t) / 2 - t), label, font=fnt, fill=ink)
        okx, oky = bx + 26, y0 + 52
        d.rounded_rectangle([(okx - 20) * s, (oky - 10) * s, (okx + 20) * s, (oky + 10) * s],
                            radius=9 * s, fill=GOLD, outline=GOLD_DARK, width=int(1 * s))
        fnt = font(11 * s)
        l, t, r, b = d.textbbox((0, 0), "OK", font=fnt)
        d.text((okx * s - (r - l) / 2 - l, oky * s - (b - t) / 2 - t), "OK", font=fnt, fill=WHITE)
        # Brand on the body.
        d.text(((dx0 + 2) * s, (y1 - 22) * s), "翠钥", font=font(12 * s), fill=GOLD_LIGHT)
        # A finger pressing OK, coming from below right.
        fx, fy = okx + 4, oky + 4
        skin, line = (246, 214, 186), (176, 128, 96)
        d.polygon([((fx - 7) * s, fy * s), ((fx + 7) * s, (fy - 2) * s), ((fx + 30) * s, (h + 2) * s),
                   ((fx + 6) * s, (h + 2) * s)], fill=skin, outline=line)
        d.ellipse([(fx - 8) * s, (fy - 8) * s, (fx + 8) * s, (fy + 6) * s], fill=skin, outline=line,
                  width=int(1 * s))
        d.arc([(fx - 5) * s, (fy - 6) * s, (fx + 5) * s, (fy + 2) * s], 200, 340, fill=(250, 236, 224),
              width=int(1.5 * s))
        # Press marks around the button.
        for dx, dy, ex, ey in ((-26, -10, -32, -14), (-26, 4, -33, 6), (22, -14, 28, -19)):
            d.line([((okx + dx) * s, (oky + dy) * s), ((okx + ex) * s, (oky + ey) * s)],
                   fill=GOLD_DARK, width=int(1.5 * s))

    return smooth(draw, size, WHITE)


def bullet():
    img = Image.new("RGB", (5, 5), WHITE)
    d = ImageDraw.Draw(img)
    d.rectangle([1, 0, 3, 4], fill=BULLET)
    d.rectangle([0, 1, 4, 3], fill=BULLET)
    return img


def divider():
    img = Image.new("RGB", (304, 1), DIVIDER)
    return img.quantize(colors=2)


# Icons ----------------------------------------------------------------

def rgba_disc_icon(draw_mark, disc):
    """A disc with a mark, 32 x 32 RGBA with antialiased edges."""
    def draw(d, s):
        d.ellipse([1 * s, 1 * s, 31 * s, 31 * s], fill=disc + (255,))
        draw_mark(d, s)
    return smooth(draw, (32, 32), (0, 0, 0, 0), "RGBA")


def info_mark(d, s):
    d.ellipse([14 * s, 6.5 * s, 18.4 * s, 10.9 * s], fill=WHITE + (255,))
    d.rounded_rectangle([14 * s, 13 * s, 18.4 * s, 25.5 * s], radius=1 * s, fill=WHITE + (255,))


def tick_mark(d, s):
    d.line([(8.5 * s, 16.5 * s), (13.5 * s, 21.5 * s), (23.5 * s, 10.5 * s)], fill=WHITE + (255,),
           width=int(3.4 * s), joint="curve")


def logo_icon():
    def draw(d, s):
        emblem(d, s, 16, 16, 15, ring=GOLD, field=JADE, mark=WHITE)
    return smooth(draw, (32, 32), (0, 0, 0, 0), "RGBA")


def ico_bytes(img, bits):
    """One 32 x 32 icon image in BMP form: 8, 24 or 32 bits, with its AND
    mask from the alpha channel."""
    w, h = img.size
    rgba = img.convert("RGBA")
    alpha = rgba.getchannel("A")
    opaque = [[alpha.getpixel((x, y)) >= 128 for x in range(w)] for y in range(h)]
    palette = []
    if bits == 8:
        # Composite on white where opaque; the AND mask makes the rest clear.
        flat = Image.new("RGB", (w, h), WHITE)
        flat.paste(rgba, (0, 0), rgba)
        # Index 0 is kept for the pixels behind the mask.
        q = flat.quantize(colors=255, method=Image.MEDIANCUT)
        pal = q.getpalette()[: 255 * 3]
        pal += [0] * (255 * 3 - len(pal))
        palette = [(0, 0, 0)] + [(pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]) for i in range(255)]
        src = q
    elif bits == 24:
        flat = Image.new("RGB", (w, h), GOLD)
        flat.paste(rgba, (0, 0), rgba)
        src = flat
    else:
        src = rgba
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            if bits == 8:
                row.append(src.getpixel((x, y)) + 1)
            elif bits == 24:
                r, g, b = src.getpixel((x, y))
                row += bytes((b, g, r)) if opaque[y][x] else bytes((0, 0, 0))
            else:
                r, g, b, a = src.getpixel((x, y))
                row += bytes((b, g, r, a))
            if bits == 8 and not opaque[y][x]:
                row[-1] = 0
        while len(row) % 4:
            row.append(0)
        xor += row
    and_mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray((w + 7) // 8)
        for x in range(w):
            if not opaque[y][x]:
                row[x // 8] |= 0x80 >> (x % 8)
        while len(row) % 4:
            row.append(0)
        and_mask += row
    pal_bytes = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, bits, 0, len(xor) + len(and_mask), 0, 0,
                         256 if bits == 8 else 0, 0)
    image = header + pal_bytes + bytes(xor) + bytes(and_mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, bits, len(image), 6 + 16)
    return directory + entry + image


def save_bmp(img, name):
    img.save(os.path.join(OUT, name), format="BMP")


# The pictures with words, in each language of the texts: the simplified-
# Chinese ones under their plain names, the others with the language added.
# A variant whose words are the simplified ones is not drawn twice.
WORDS = {
    "": {"bank": ("翠港银行", "QJ BANK"), "change_pin": "修改网银密码", "key": "翠钥  USBKey",
         "quick_login": "快捷登录设置", "keyboard": "软键盘", "cancel": "取消", "ok": "确定",
         "repair": "立即修复"},
    "_english": {"bank": ("QJ BANK", None), "change_pin": "Modify USBKey PIN", "key": "USBKey",
                 "quick_login": "Quick Login Settings", "keyboard": "Keyboard", "cancel": "Cancel",
                 "ok": "OK", "repair": "Repair now"},
    "_traditional": {"bank": ("翠港銀行", "QJ BANK"), "change_pin": "修改網銀密碼",
                     "key": "翠鑰  USBKey", "quick_login": "快捷登錄設置", "keyboard": "軟鍵盤",
                     "cancel": "取消", "ok": "確定", "repair": "立即修復"},
}


def save_worded(language):
    words = WORDS[language]
    plain = WORDS[""]

    def save(img, name, *keys):
        if language and all(words[k] == plain[k] for k in keys):
            return
        save_bmp(img, name + language + ".bmp")

    name, subline = words["bank"]
    save(banner(words["change_pin"], name, subline), "banner_change_pin", "bank",
         "change_pin")                                                 # 115
    save(face((83, 31), BLUE_GREY, words["keyboard"], KEY_INK, 13, keyboard_symbol),
         "face_keyboard", "keyboard")                                  # 116
    save(face((87, 31), GREY_FACE, words["cancel"], GREY_INK, 14), "face_cancel",
         "cancel")                                                     # 118
    save(face((87, 31), GOLD, words["ok"], WHITE, 14), "face_ok", "ok")  # 119
    save(banner(words["key"], name, subline), "banner", "bank", "key")  # 120
    save(face((87, 31), GOLD, words["repair"], WHITE, 14), "face_repair", "repair")  # 121
    save(banner(words["quick_login"], name, subline), "banner_quick_login", "bank",
         "quick_login")                                                # 127


def main():
    os.makedirs(OUT, exist_ok=True)
    for language in WORDS:
        save_worded(language)
    save_bmp(close_mark(), "close_mark.bmp")                           # 117
    save_bmp(key_picture((260, 130), False), "key_picture.bmp")        # 123
    save_bmp(key_picture((267, 130), True), "key_picture_model8.bmp")  # 124
    save_bmp(divider(), "divider.bmp")                                 # 125
    save_bmp(bullet(), "bullet.bmp")                                   # 129
    with open(os.path.join(OUT, "bank_logo.ico"), "wb") as f:          # 128
        f.write(ico_bytes(logo_icon(), 8))
    with open(os.path.join(OUT, "info_mark.ico"), "wb") as f:          # 130
        f.write(ico_bytes(rgba_disc_icon(info_mark, GOLD), 24))
    with open(os.path.join(OUT, "success_mark.ico"), "wb") as f:       # 131
        f.write(ico_bytes(rgba_disc_icon(tick_mark, SUCCESS_GREEN), 32))


if __name__ == "__main__":
    main()
