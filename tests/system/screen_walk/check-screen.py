#!/usr/bin/env python3
"""Checks one screenshot of the screen walk against the probe's dump of the text it shows:
- language: no text in the other interface language (user content excepted);
- contrast: each enabled text at least 4.5:1 against what it is painted on, read from the
  screenshot's pixels inside the text's rectangle;
- fit: each text fits its rectangle (the probe's verdict, made with the widget's own fonts).
Prints one line per violation and exits 1 when there is any.
Usage: check-screen.py LANGUAGE SCREEN DUMP.json SHOT.png ORIGIN_X ORIGIN_Y [USER_CONTENT...]
ORIGIN is the screen position of the shot's top-left pixel; each USER_CONTENT is a text the
user or their data supplied, left out of the language check whole or elided ("Sentence 0 of…")."""
import collections
import json
import os
import re
import subprocess
import sys

MINIMUM_CONTRAST = 4.5

# Han, kana, Hangul, CJK symbols and punctuation, full-width forms.
CJK = re.compile(r"[\u2e80-\u2fff\u3000-\u30ff\u3100-\u31ff\u3400-\u4dbf\u4e00-\u9fff"
                 r"\uac00-\ud7af\uf900-\ufaff\ufe30-\ufe4f\uff00-\uffef]")
# Icon-font glyphs (private use area) are pictures, not words.
ICON = re.compile(r"[\ue000-\uf8ff]")
LATIN_WORD = re.compile(r"[A-Za-z][A-Za-z'’]*")
# Latin words a Chinese interface shows as they are: the product's and its sign-in partner's
# names, and key legends (printed in Latin letters on every keyboard). Upper-case codes and words
# with digits or underscores pass as codes (see is_code).
ZH_KEEP = {"Orvanta", "Google", "Ctrl", "Shift", "Alt"}


def user_content_pattern(text):
    """The text whole, or a start of it of two or more characters ended by an ellipsis."""
    start = "".join(re.escape(c) for c in text[:2])
    rest = "".join("(?:" + re.escape(c) for c in text[2:]) + ")?" * (len(text) - 2)
    return re.compile(f"{re.escape(text)}|{start}{rest}(?:…|\\.\\.\\.)")


def is_code(word):
    # Upper-case codes and abbreviations: EN, ZH, AI, SEGMENT_CONTRACT_INVALID.
    return len(word) >= 2 and word.upper() == word


def language_fault(language, text, user_content):
    for pattern in user_content:
        text = pattern.sub(" ", text)
    text = re.sub(r"\S+@\S+|https?://\S+", " ", text)
    # The running copy's identity as capture diagnostics shows it in either language: its
    # version, the compiled distribution channel's name and the reverse-domain bundle name.
    text = re.sub(r"\d+(?:\.\d+)*\+\d+ · (?:direct|appStore|unknown)\b", " ", text)
    text = re.sub(r"\b[a-z][a-z0-9-]*(?:\.[a-z][a-z0-9-]*){2,}\b", " ", text)
    if language == "en":
        found = CJK.findall(text)
        return f"Chinese text {''.join(found)!r}" if found else None
    # Words with digits or underscores and dotted names (com.orvanta.app) are codes too.
    text = re.sub(r"[A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)+|[A-Za-z0-9_]*[_0-9][A-Za-z0-9_]*", " ", text)
    words = [w for w in LATIN_WORD.findall(text)
             if len(w) > 1 and w not in ZH_KEEP and not is_code(w)]
    return f"English words {' '.join(words)!r}" if words else None


def luminance(colour):
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


class Shot:
    def __init__(self, path):
        data = subprocess.run(["convert", path, "ppm:-"], check=True,
                              capture_output=True).stdout
        # P6 header: magic, width, height, maximum and one whitespace byte, then the raw
        # pixels, whose first bytes may themselves be whitespace values.
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        self.width, self.height = int(header[1]), int(header[2])
        self.pixels = data[header.end():]
        if len(self.pixels) != self.width * self.height * 3:
            raise ValueError(f"{path}: {len(self.pixels)} bytes of pixels, not "
                             f"{self.width} x {self.height} x 3")

    def colours(self, rect, holes):
        x0, y0, w, h = rect
        x0, y0 = max(x0, 0), max(y0, 0)
        x1, y1 = min(rect[0] + w, self.width), min(rect[1] + h, self.height)
        for y in range(y0, y1):
            row = y * self.width * 3
            for x in range(x0, x1):
                if any(hx <= x < hx + hw and hy <= y < hy + hh for hx, hy, hw, hh in holes):
                    continue
                at = row + x * 3
                yield tuple(self.pixels[at:at + 3])


def intersect(a, b):
    x0, y0 = max(a[0], b[0]), max(a[1], b[1])
    x1, y1 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return [x0, y0, max(0, x1 - x0), max(0, y1 - y0)]


def text_colours(pixels):
    """The background (the commonest colour) and the text colour. Glyph edges blend the two,
    and unhinted glyphs at small sizes spread over many colours with few pixels of the text's
    own colour: the text colour is taken as the ink pixel (one that differs from the
    background) farther from it than all but the farthest 2% of ink, which leaves out a stray
    pixel of something else in the rectangle."""
    counts = collections.Counter(pixels)
    if len(pixels) < 24:
        return None
    background = counts.most_common(1)[0][0]
    ink = sorted((p for p in counts.elements() if contrast(p, background) > 1.05),
                 key=lambda p: contrast(p, background))
    if len(ink) < 6:
        return None
    return background, ink[min(len(ink) - 1, int(len(ink) * 0.98))]


def hex_colour(colour):
    return "#%02x%02x%02x" % colour


def known_faults(path):
    """The open faults the walk reports without failing: LANGUAGE THEME SCREEN CHECK WIDGET."""
    entries = []
    with open(path, encoding="utf-8") as ledger:
        for line in ledger:
            fields = line.split("#", 1)[0].split()
            if fields:
                if len(fields) != 5:
                    raise ValueError(f"known-faults.txt: not five fields: {line!r}")
                entries.append(fields)
    return entries


def known(entry, language, theme, screen, kind, fault):
    want_language, want_theme, want_screen, want_kind, widget = entry
    return (want_language in ("*", language) and want_theme in ("*", theme)
            and want_screen == screen and want_kind == kind
            and (widget == "*" or f"/{widget} " in fault))


def main():
    language, screen, dump_path, shot_path, origin_x, origin_y = sys.argv[1:7]
    # Longest first: a short text inside a longer one (a nickname in a typed name) would
    # otherwise be taken out first and leave the rest of the longer one unmatched.
    user_content = [user_content_pattern(t) for t in sorted(sys.argv[7:], key=len, reverse=True)]
    origin = (int(origin_x), int(origin_y))
    with open(dump_path, encoding="utf-8") as dump_file:
        dump = json.load(dump_file)
    shot = Shot(shot_path)

    def local(rect):
        return [rect[0] - origin[0], rect[1] - origin[1], rect[2], rect[3]]

    windows = dump["windows"]
    # A widget's text is judged whole; a painted run (one font's part of a line) only when no
    # widget reports the text it belongs to.
    runs = ("painted", "covered")
    whole_texts = [item["text"] for item in dump["items"] if item["kind"] not in runs]
    whole_texts += sys.argv[7:]
    faults = {}
    for item in dump["items"]:
        text = item["text"]
        painted = item["kind"] in runs
        where = f"{item['class']} …/{'/'.join(item['path'].split('/')[-3:])} {text[:80]!r}"
        fault = None
        if not painted or not any(text.strip() in whole for whole in whole_texts):
            fault = language_fault(language, text, user_content)
        if fault:
            faults.setdefault(("language", text), f"language: {fault} in {where}")
        if not item["fits"]:
            faults.setdefault(("fit", text), f"fit: {item['why']} in {where}")
        # Contrast from the painted runs, whose boxes hold just their glyphs; disabled
        # widgets, icon glyphs and text under another widget (a modal overlay) are exempt.
        if item["kind"] != "painted" or not item["enabled"] or not ICON.sub("", text).strip():
            continue
        # A run the probe places on a modal route's scrim is the page behind it, dimmed on
        # purpose while the route's card is open.
        if item["class"] == "ModalOverlay":
            continue
        layer = windows[item["window"]]["layer"]
        # Windows stacked above this one hide its pixels.
        holes = [local(w["rect"]) for i, w in enumerate(windows)
                 if i != item["window"] and w["layer"] > layer]
        area = local(intersect(item["rect"], item["visible"]))
        colours = text_colours(list(shot.colours(area, holes)))
        if colours is None:
            continue
        background, ink = colours
        ratio = contrast(background, ink)
        if ratio < MINIMUM_CONTRAST:
            faults.setdefault(("contrast", text), f"contrast: {ratio:.2f} ({hex_colour(ink)} on "
                              f"{hex_colour(background)}) in {where}")
    theme = os.path.basename(shot_path)[len(language) + 1:].split("-")[0]
    ledger = known_faults(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                       "known-faults.txt"))
    for (kind, text), fault in list(faults.items()):
        if any(known(entry, language, theme, screen, kind, fault) for entry in ledger):
            print(f"{language} {screen}: known, still open: {fault}")
            del faults[(kind, text)]
    faults = list(faults.values())
    # A probe that saw no text, or no painted text, would let every check pass unseen.
    if not any(item["kind"] == "painted" for item in dump["items"]):
        faults.append("the probe saw no painted text")
    if not any(item["kind"] not in runs for item in dump["items"]):
        faults.append("the probe saw no text-bearing widget")
    for fault in faults:
        print(f"{language} {screen}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
