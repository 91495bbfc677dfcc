#!/usr/bin/env python3
"""The track and the figures of caption-latency.sh.

caption_latency.py track FOLDER SENTENCES_FILE: speaks each sentence with espeak-ng (a short
    pause between words, so that each word's end can be found in the audio), writes
    FOLDER/track.raw (16 kHz mono signed 16-bit) and FOLDER/words.tsv (sentence, word, start and
    end in the track, in seconds).
caption_latency.py run FOLDER: reads words.tsv, player.txt (start on CLOCK_MONOTONIC),
    service.log, orvanta.log and cpu.txt of one run; writes FOLDER/result.json and prints the
    run's table.
caption_latency.py summary FOLDER...: prints the figures of all runs together.
"""
import array
import json
import re
import statistics
import subprocess
import sys
import tempfile

RATE = 16000
WINDOW = RATE // 100  # 10 ms
SENTENCE_PAUSE = 3.0  # long enough for the recogniser to settle each sentence

LINE = re.compile(r"^\s*(\d+\.\d+) (\S+): (.*)$")
SENT = re.compile(r"^sent (\S+) revision (\d+) (\w+): (.*)$")
SHOWN = re.compile(r"^row shows segment (\S+) revision (\d+) ")


def spoken(sentence):
    with tempfile.TemporaryDirectory() as folder:
        wav, raw = f"{folder}/s.wav", f"{folder}/s.raw"
        subprocess.run(["espeak-ng", "-v", "en-us+m1", "-s", "160", "-g", "12", "-w", wav,
                        sentence], check=True)
        subprocess.run(["sox", wav, "-r", str(RATE), "-c", "1", "-b", "16", "-e",
                        "signed-integer", "-t", "raw", raw], check=True)
        return array.array("h", open(raw, "rb").read())


def word_spans(samples):
    """(start, end) sample indices of the loud stretches; gaps under 90 ms are inside a word."""
    levels = [max(map(abs, samples[i:i + WINDOW]), default=0)
              for i in range(0, len(samples), WINDOW)]
    threshold = max(levels) * 0.02
    spans = []
    for index, level in enumerate(levels):
        if level <= threshold:
            continue
        if spans and index - spans[-1][1] < 9:
            spans[-1][1] = index + 1
        else:
            spans.append([index, index + 1])
    return [(a * WINDOW, min(b * WINDOW, len(samples))) for a, b in spans]


def track(folder, sentences_file):
    sentences = [line.strip() for line in open(sentences_file) if line.strip()]
    audio = array.array("h", [0]) * RATE  # a second of silence first
    with open(f"{folder}/words.tsv", "w") as table:
        for number, sentence in enumerate(sentences):
            samples = spoken(sentence)
            words = sentence.lower().split()
            spans = word_spans(samples)
            if len(spans) != len(words):
                sys.exit(f"caption_latency: {len(spans)} words heard in \"{sentence}\", "
                         f"{len(words)} written; choose another sentence")
            offset = len(audio)
            for word, (start, end) in zip(words, spans):
                table.write(f"{number}\t{word}\t{(offset + start) / RATE:.3f}\t"
                            f"{(offset + end) / RATE:.3f}\n")
            audio.extend(samples)
            audio.extend(array.array("h", [0]) * int(SENTENCE_PAUSE * RATE))
    with open(f"{folder}/track.raw", "wb") as out:
        audio.tofile(out)


def log_lines(path, category):
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = LINE.match(line.rstrip("\n"))
            if match and match.group(2) == category:
                yield float(match.group(1)), match.group(3)


def percentile(values, share):
    """Nearest rank."""
    ordered = sorted(values)
    return ordered[max(1, -(-len(ordered) * share // 100)) - 1]


def read_words(folder, play_start):
    words = []
    for line in open(f"{folder}/words.tsv"):
        sentence, word, start, end = line.rstrip("\n").split("\t")
        words.append({"sentence": int(sentence), "word": word,
                      "start": play_start + float(start), "end": play_start + float(end)})
    return words


def thread_cpu(folder, seconds):
    """Per thread name, per audio second over the played span: user and system CPU seconds and
    the times it was woken."""
    def read(name):
        try:
            lines = open(f"{folder}/{name}").read().splitlines()
        except OSError:
            return {}
        return {tid: (float(user), float(system), int(wakeups), name)
                for tid, user, system, wakeups, name in (line.split(" ", 4) for line in lines)}
    before, after = read("threads-before.txt"), read("threads-after.txt")
    shares = {}
    for tid, (user, system, wakeups, name) in after.items():
        user0, system0, wakeups0, _ = before.get(tid, (0.0, 0.0, 0, name))
        total = shares.setdefault(name, [0.0, 0.0, 0.0])
        total[0] += (user - user0) / seconds
        total[1] += (system - system0) / seconds
        total[2] += (wakeups - wakeups0) / seconds
    return {name: {"user": round(u, 5), "system": round(s, 5), "wakeups": round(w, 1)}
            for name, (u, s, w) in shares.items()}


def run(folder):
    player = dict(line.split() for line in open(f"{folder}/player.txt"))
    play_start = float(player["start"])
    words = read_words(folder, play_start)
    sentence_starts = {}
    for word in words:
        sentence_starts.setdefault(word["sentence"], word["start"])
    def sentence_at(time):
        started = [s for s, t in sentence_starts.items() if t <= time]
        return max(started) if started else None

    # Each revision the service sent: its time and words; a segment belongs to the sentence
    # being played when its first revision was sent.
    sent = {}
    segment_sentence = {}
    for time, message in log_lines(f"{folder}/service.log", "orvanta.service.captions"):
        match = SENT.match(message)
        if not match:
            continue
        segment, revision = match.group(1), int(match.group(2))
        sent[(segment, revision)] = (time, re.findall(r"[a-z']+", match.group(4).lower()))
        segment_sentence.setdefault(segment, sentence_at(time))
    shown = {}
    for time, message in log_lines(f"{folder}/orvanta.log", "orvanta.app.captions"):
        match = SHOWN.match(message)
        if match:
            shown.setdefault((match.group(1), int(match.group(2))), time)

    rows = []
    said = {}
    for word in words:
        # The k-th time a word is said in a sentence, a caption holding it k times.
        key = (word["sentence"], word["word"])
        said[key] = said.get(key, 0) + 1
        def holds(revision):
            segment = revision[0]
            return (segment_sentence.get(segment) == word["sentence"] and
                    sent[revision][1].count(word["word"]) >= said[key])
        first_sent = min((sent[r][0] for r in sent if holds(r) and sent[r][0] >= word["start"]),
                         default=None)
        first_shown = min((t for r, t in shown.items()
                           if r in sent and holds(r) and t >= word["start"]), default=None)
        row = {"word": word["word"], "heard": round(word["end"] - play_start, 3)}
        if first_shown is not None:
            row["delay"] = round(first_shown - word["end"], 3)
            if first_sent is not None:
                row["service"] = round(first_sent - word["end"], 3)
                row["program"] = round(first_shown - first_sent, 3)
        rows.append(row)

    cpu = dict(line.split(" ", 1) for line in open(f"{folder}/cpu.txt").read().splitlines())
    seconds = float(cpu["seconds"])
    result = {
        "words": rows,
        "audio_seconds": seconds,
        "program_cpu_per_audio_second": float(cpu["program"]) / seconds,
        "service_cpu_per_audio_second": float(cpu["service"]) / seconds,
        "program_idle_cpu_per_second": float(cpu["idle"]),
        "program_quiet_cpu_per_second": float(cpu["quiet"]),
        "parec_cpu_per_audio_second": float(cpu.get("parec", "nan")) / seconds,
        "program_idle_rss_mb": float(cpu.get("idle_rss_kb", "nan")) / 1024,
        "load_average": cpu.get("load", "?"),
        "program_threads": thread_cpu(folder, seconds),
    }
    with open(f"{folder}/result.json", "w") as out:
        json.dump(result, out, indent=1)
    print(f"{'word':<12}{'heard at s':>11}{'delay ms':>10}{'service ms':>12}{'program ms':>12}")
    for row in rows:
        cells = [f"{row[k] * 1000:.0f}" if k in row else "-"
                 for k in ("delay", "service", "program")]
        print(f"{row['word']:<12}{row['heard']:>11.2f}{cells[0]:>10}{cells[1]:>12}{cells[2]:>12}")
    summarise([result])


def ms(seconds):
    return f"{seconds * 1000:.0f} ms"


def summarise(results):
    def all_of(field):
        return [row[field] for res in results for row in res["words"] if field in row]
    delays, services, programs = all_of("delay"), all_of("service"), all_of("program")
    total = sum(len(res["words"]) for res in results)
    print(f"runs: {len(results)}; words shown: {len(delays)} of {total} (the others the "
          "recogniser got wrong)")
    if delays:
        print(f"end of word to caption shown: median {ms(statistics.median(delays))}, "
              f"p95 {ms(percentile(delays, 95))} (goal: p95 under 800 ms)")
    if services and programs:
        print(f"  until the service sent it: median {ms(statistics.median(services))}, "
              f"p95 {ms(percentile(services, 95))}; from sent to shown: median "
              f"{ms(statistics.median(programs))}, p95 {ms(percentile(programs, 95))}")
    for res in results:
        program = res["program_cpu_per_audio_second"]
        print(f"CPU per audio second over {res['audio_seconds']:.1f} s: orvanta "
              f"{program:.4f} s ({program * 100:.2f}% of a core; goal under 1%), "
              f"orvanta-local-service {res['service_cpu_per_audio_second']:.4f} s; orvanta in "
              f"the session before anything played "
              f"{res['program_quiet_cpu_per_second'] * 100:.2f}%, signed in without a session "
              f"{res['program_idle_cpu_per_second'] * 100:.2f}% holding "
              f"{res.get('program_idle_rss_mb', float('nan')):.1f} MB; parec on the same "
              f"monitor {res.get('parec_cpu_per_audio_second', float('nan')) * 100:.2f}%; "
              f"load average {res['load_average']}")
        threads = sorted(res.get("program_threads", {}).items(),
                         key=lambda item: -(item[1]["user"] + item[1]["system"]))
        if threads:
            print("  orvanta's threads (% of a core: user+system; wake-ups a second): " +
                  ", ".join(f"{name} {100 * (t['user'] + t['system']):.2f} ({100 * t['user']:.2f}+"
                            f"{100 * t['system']:.2f}; {t.get('wakeups', 0):.0f}/s)"
                            for name, t in threads if t["user"] + t["system"] > 0))


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "track" and len(sys.argv) == 4:
        track(sys.argv[2], sys.argv[3])
    elif command == "run" and len(sys.argv) == 3:
        run(sys.argv[2])
    elif command == "summary" and len(sys.argv) >= 3:
        summarise([json.load(open(f"{folder}/result.json")) for folder in sys.argv[2:]])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
