#!/usr/bin/env python3
"""The figures of live-memory.sh.

live_memory.py FOLDER COUNT_LOW COUNT_HIGH: reads FOLDER/run-*/rows-*/memory.txt, prints each
run's resident memory at both counts and the KB each row past the lower count added, then the
min/median/max over the runs, and writes them to FOLDER/result.json.
"""
import glob
import json
import os
import statistics
import sys


def read(path):
    figures = {}
    with open(path) as text:
        for line in text:
            key, _, value = line.strip().partition(" ")
            figures[key] = value
    return figures


def spread(values):
    if not values:
        return None
    return {"min": min(values), "median": statistics.median(values), "max": max(values)}


def main():
    folder, low, high = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    runs = []
    for run in sorted(glob.glob(f"{folder}/run-*"), key=lambda p: int(p.rsplit("-", 1)[1])):
        try:
            a = read(f"{run}/rows-{low}/memory.txt")
            b = read(f"{run}/rows-{high}/memory.txt")
        except OSError:
            continue
        low_mb, high_mb = int(a["rss_kb"]) / 1024, int(b["rss_kb"]) / 1024
        per_row = (int(b["rss_kb"]) - int(a["rss_kb"])) / (high - low)
        runs.append({"run": os.path.basename(run), "rss_low_mb": low_mb, "rss_high_mb": high_mb,
                     "kb_per_row": per_row, "idle_mb": int(a["idle_rss_kb"]) / 1024,
                     "peak_high_mb": int(b["hwm_kb"]) / 1024,
                     "seconds_to_last_row_high": float(b["seconds_to_last_row"]),
                     "load": b["load"]})
        print(f"{os.path.basename(run)}: idle {runs[-1]['idle_mb']:.1f} MB, {low} rows "
              f"{low_mb:.1f} MB, {high} rows {high_mb:.1f} MB (peak {runs[-1]['peak_high_mb']:.1f}),"
              f" {per_row:.2f} KB a row, last row after {runs[-1]['seconds_to_last_row_high']:.1f} s"
              f" (load {b['load']})")
    if not runs:
        sys.exit("live_memory: no complete run")
    summary = {
        "rows_low": low,
        "rows_high": high,
        "program_rss_low_mb": spread([r["rss_low_mb"] for r in runs]),
        "program_rss_high_mb": spread([r["rss_high_mb"] for r in runs]),
        "program_kb_per_row": spread([r["kb_per_row"] for r in runs]),
        "runs": runs,
    }
    for key, label, unit in (("program_rss_low_mb", f"{low} rows", "MB"),
                             ("program_rss_high_mb", f"{high} rows", "MB"),
                             ("program_kb_per_row", f"per row from {low} to {high}", "KB")):
        s = summary[key]
        print(f"{label}: min {s['min']:.2f} / median {s['median']:.2f} / max {s['max']:.2f} {unit}")
    with open(f"{folder}/result.json", "w") as out:
        json.dump(summary, out, indent=1)


main()
