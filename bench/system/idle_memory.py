#!/usr/bin/env python3
"""The figures of idle-memory.sh.

idle_memory.py run FOLDER: reads FOLDER/smaps and FOLDER/status of one run; writes
    FOLDER/result.json and prints the resident set by mapping, largest first.
idle_memory.py summary FOLDER...: the resident set of all runs (min/median/max) and the median
    of each mapping over them.
"""
import json
import os
import re
import statistics
import sys

HEADER = re.compile(r"^[0-9a-f]+-[0-9a-f]+ (\S{4}) \S+ \S+ \S+\s*(.*)$")
FIELD = re.compile(r"^(\w+):\s+(\d+) kB$")
SHOWN = 40  # mappings listed per table; the rest are summed on one line


def mapping_name(path):
    if not path:
        return "[anonymous]"
    if path.startswith("["):
        return path
    return os.path.basename(path.replace(" (deleted)", ""))


def parse_smaps(path):
    """{name: {"rss": kB, "text": kB, "rodata": kB, "data": kB}}, by mapping name."""
    table = {}
    current = None
    with open(path) as smaps:
        for line in smaps:
            header = HEADER.match(line)
            if header:
                perms, name = header.group(1), mapping_name(header.group(2).strip())
                kind = "text" if "x" in perms else ("data" if "w" in perms else "rodata")
                current = (name, kind)
                continue
            field = FIELD.match(line)
            if field and field.group(1) == "Rss" and current:
                entry = table.setdefault(current[0], {"rss": 0, "text": 0, "rodata": 0, "data": 0})
                entry["rss"] += int(field.group(2))
                entry[current[1]] += int(field.group(2))
    return table


def vm_rss(path):
    for line in open(path):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise SystemExit(f"idle_memory: no VmRSS in {path}")


def print_table(title, rows, total):
    print(title)
    print(f"  {'kB':>7} {'text':>7} {'rodata':>7} {'data':>7}  mapping")
    rows = sorted(rows.items(), key=lambda item: -item[1]["rss"])
    for name, entry in rows[:SHOWN]:
        print(f"  {entry['rss']:7.0f} {entry['text']:7.0f} {entry['rodata']:7.0f} "
              f"{entry['data']:7.0f}  {name}")
    rest = sum(entry["rss"] for _, entry in rows[SHOWN:])
    print(f"  {rest:7.0f} {'':7} {'':7} {'':7}  ({len(rows[SHOWN:])} more)")
    print(f"  {total:7.0f} {'':7} {'':7} {'':7}  resident in all")


def run(folder):
    table = parse_smaps(f"{folder}/smaps")
    rss = vm_rss(f"{folder}/status")
    result = {"idle_rss_kb": rss, "mappings": table}
    with open(f"{folder}/result.json", "w") as out:
        json.dump(result, out, indent=1)
    print_table(f"resident set {rss / 1024:.1f} MB, by mapping:", table, rss)


def summary(folders):
    results = [json.load(open(f"{folder}/result.json")) for folder in folders]
    names = set()
    for result in results:
        names.update(result["mappings"])
    zero = {"rss": 0, "text": 0, "rodata": 0, "data": 0}
    medians = {name: {key: statistics.median(r["mappings"].get(name, zero)[key] for r in results)
                      for key in zero}
               for name in names}
    rss = sorted(r["idle_rss_kb"] / 1024 for r in results)
    print_table(f"median of {len(results)} runs, by mapping:", medians,
                statistics.median(r["idle_rss_kb"] for r in results))
    print(f"idle resident set over {len(rss)} runs: min {rss[0]:.1f} MB, "
          f"median {statistics.median(rss):.1f} MB, max {rss[-1]:.1f} MB")


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "run":
        run(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "summary":
        summary(sys.argv[2:])
    else:
        sys.exit(__doc__)
