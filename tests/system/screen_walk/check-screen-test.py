#!/usr/bin/env python3
"""check-screen.py on a made-up shot and dump: each kind of fault is reported, and text that is
right (or exempt) is not. Usage: check-screen-test.py"""
import json
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-screen.py")
WIDTH, HEIGHT = 240, 40


def shot_with_glyphs(path, glyphs):
    """A white picture with, per (x, colour), a 20x12 box of 'glyph' strokes: every other
    column in the colour, with blended edge pixels between."""
    pixels = [[(255, 255, 255)] * WIDTH for _ in range(HEIGHT)]
    for x0, colour in glyphs:
        edge = tuple((c + 255) // 2 for c in colour)
        for y in range(10, 22):
            for x in range(x0, x0 + 20):
                pixels[y][x] = colour if x % 2 == 0 else edge
    with open(path, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT))
        out.write(bytes(v for row in pixels for pixel in row for v in pixel))


def item(text, rect, kind="label", enabled=True, fits=True):
    return {"window": 0, "class": "QLabel", "path": "Window/" + text, "kind": kind,
            "text": text, "enabled": enabled, "rect": rect, "visible": [100, 50, WIDTH, HEIGHT],
            "wrap": False, "elides": False, "fits": fits, "why": "" if fits else "cut"}


def run(language, items, glyphs, windows=()):
    with tempfile.TemporaryDirectory() as folder:
        shot = os.path.join(folder, "shot.ppm")
        dump = os.path.join(folder, "dump.json")
        shot_with_glyphs(shot, glyphs)
        with open(dump, "w", encoding="utf-8") as out:
            main_window = {"class": "W", "name": "", "layer": 0, "rect": [100, 50, WIDTH, HEIGHT]}
            # Text of both kinds elsewhere on the screen, right and readable.
            both = [item("EN", [0, 0, 1, 1]), item("EN", [0, 0, 1, 1], kind="painted")]
            json.dump({"windows": [main_window, *windows], "items": items + both}, out)
        result = subprocess.run([sys.executable, CHECKER, language, "screen", dump, shot, "100",
                                 "50", "会议第0句。", "Sentence 0 of the meeting."],
                                capture_output=True, text=True)
        return result.returncode, result.stdout


# A pop-up over the left part of the shot: the pixels there are not the main window's.
POPUP = {"class": "QMenu", "name": "", "layer": 3, "rect": [100, 50, 60, 40]}

CASES = [
    # (name, language, items, glyphs, expected fault kinds by text (empty: it passes),
    #  windows besides the main one)
    ("faint painted text", "en", [item("Faint", [110, 50, 40, 40], kind="painted")],
     [(10, (0x76, 0x7C, 0x87))], {"Faint": "contrast"}, ()),
    ("dark painted text", "en", [item("Dark", [110, 50, 40, 40], kind="painted")],
     [(10, (0x15, 0x17, 0x1C))], {}, ()),
    ("faint text of a disabled widget", "en",
     [item("Off", [110, 50, 40, 40], kind="painted", enabled=False)],
     [(10, (0xCC, 0xCC, 0xCC))], {}, ()),
    ("faint text under a window above", "en",
     [item("Hidden", [110, 50, 40, 40], kind="painted")], [(10, (0xCC, 0xCC, 0xCC))], {},
     (POPUP,)),
    ("Chinese in English", "en", [item("开始", [0, 0, 1, 1])], [], {"开始": "language"}, ()),
    ("user content in English", "en",
     [item("会议第0句。", [0, 0, 1, 1]), item("会议…", [0, 0, 1, 1]),
      item("会议第", [0, 0, 1, 1], kind="painted")], [], {}, ()),
    ("English in Chinese", "zh", [item("开始 Start", [0, 0, 1, 1])], [],
     {"开始 Start": "language"}, ()),
    ("names, keys, codes and user content in Chinese", "zh",
     [item("Orvanta Ctrl Shift S EN → ZH SEGMENT_CONTRACT_INVALID v1.2", [0, 0, 1, 1]),
      item("Sentence 0 of the…", [0, 0, 1, 1]), item("walk@example.test", [0, 0, 1, 1])],
     [], {}, ()),
    ("text that does not fit", "en", [item("Cut", [0, 0, 1, 1], fits=False)], [],
     {"Cut": "fit"}, ()),
]


def probe_saw_nothing():
    """A dump without painted runs or without widgets fails the shot."""
    with tempfile.TemporaryDirectory() as folder:
        shot = os.path.join(folder, "shot.ppm")
        shot_with_glyphs(shot, [])
        failed = []
        for items in ([item("Only a widget", [0, 0, 1, 1])],
                      [item("Only a run", [0, 0, 1, 1], kind="painted")], []):
            dump = os.path.join(folder, "dump.json")
            with open(dump, "w", encoding="utf-8") as out:
                json.dump({"windows": [{"class": "W", "name": "", "layer": 0,
                                        "rect": [100, 50, WIDTH, HEIGHT]}], "items": items}, out)
            result = subprocess.run([sys.executable, CHECKER, "en", "screen", dump, shot, "100",
                                     "50"], capture_output=True, text=True)
            failed.append(result.returncode == 1 and "the probe saw no" in result.stdout)
        return all(failed)


def main():
    failures = 0
    for name, language, items, glyphs, expected, windows in CASES:
        status, output = run(language, items, glyphs, windows)
        found = {}
        for line in output.splitlines():
            kind = line.split(": ", 2)[1]
            for text in expected or [i["text"] for i in items]:
                if repr(text[:80]) in line:
                    found[text] = kind
        if found != expected or status != (1 if expected else 0):
            failures += 1
            print(f"FAIL: {name}: expected {expected}, got {found} (exit {status})\n{output}")
        else:
            print(f"ok: {name}")
    if probe_saw_nothing():
        print("ok: a probe that saw nothing fails the shot")
    else:
        failures += 1
        print("FAIL: a probe that saw nothing passed the shot")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
