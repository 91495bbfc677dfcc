#!/usr/bin/env python3
"""Prints the screen position of the centre of a named widget's text in a probe dump, so the
walk clicks it wherever each language's layout puts it; exits 1 when the dump has none.
Usage: centre-of.py DUMP.json OBJECT-NAME"""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as dump_file:
    dump = json.load(dump_file)
for item in dump["items"]:
    if item["kind"] != "painted" and item["path"].split("/")[-1] == sys.argv[2]:
        x, y, width, height = item["rect"]
        print(x + width // 2, y + height // 2)
        sys.exit(0)
sys.exit(1)
