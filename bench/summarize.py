#!/usr/bin/env python3
"""Summary of one bench/run: times, ratios against the peers, growth factors
of the adversarial inputs and the peak memory, each against its target.

Times are the best of the repetitions (the least disturbed run on a shared
machine), with the median in brackets.
"""
import collections
import json
import os
import sys


def load_benchmarks(path):
    with open(path) as f:
        data = json.load(f)
    runs = collections.defaultdict(list)
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs[b["run_name"]].append(b["real_time"])  # milliseconds (Unit(kMillisecond))
    return {name: (min(t), sorted(t)[len(t) // 2]) for name, t in runs.items()}


def fmt(pair):
    best, median = pair
    return f"{best:8.2f} [{median:8.2f}]"


def mark(ok):
    return "ok " if ok else "NOT MET"


def main():
    out = sys.argv[1]
    ours = load_benchmarks(os.path.join(out, "velkor.json"))
    gmime = load_benchmarks(os.path.join(out, "gmime.json"))
    with open(os.path.join(out, "python.json")) as f:
        python = json.load(f)
    with open(os.path.join(out, "peak.json")) as f:
        peak = json.load(f)

    typical = [("large_message", "25 MB message, 3 base64 attachments"),
               ("qp_html", "2 MB quoted-printable HTML mail"),
               ("small_messages", "2,000 small mixed messages")]
    print("Typical messages, milliseconds: best of the repetitions [median]")
    print(f"{'':38} {'extract+bodyText':>19} {'+ commentText':>19} {'GMime 3':>19} {'Python email':>19}")
    for key, label in typical:
        p = python[key]
        print(f"{label:38} {fmt(ours['velkor/' + key + '/extract+bodyText'])} "
              f"{fmt(ours['velkor/' + key + '/commentText'])} {fmt(gmime['gmime/' + key])} "
              f"{fmt((p['min_ms'], p['median_ms']))}")
    print()
    print("Targets (extract + bodyText + commentText = Filer::commentText, which runs all three)")
    results = []

    def target(ok, text):
        results.append(ok)
        print(f"  [{mark(ok)}] {text}")

    for key, label, limit in [("large_message", "25 MB message", 1.0), ("small_messages", "2,000 small messages", 1.0),
                              ("qp_html", "2 MB HTML mail", 1.5)]:
        mine = ours["velkor/" + key + "/commentText"][0]
        peer = gmime["gmime/" + key][0]
        ratio = mine / peer
        relation = "faster than GMime" if limit == 1.0 else f"at most {limit}x GMime"
        target(ratio < limit if limit == 1.0 else ratio <= limit,
               f"{label}: {mine:.2f} ms vs GMime {peer:.2f} ms = {ratio:.2f}x ({relation}); "
               f"extract + bodyText alone {ours['velkor/' + key + '/extract+bodyText'][0] / peer:.2f}x")
    print()
    print("Adversarial inputs: time when the input doubles (limit 2.3x), best of the repetitions")
    print(f"  {'':58} {'x1 ms':>9} {'x2 ms':>9} {'growth':>7}   (extract+bodyText alone: x1, x2, growth)")
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    names = [("unclosed_style", "20,000 unclosed \"<style\" in an HTML body"),
             ("lt_without_gt", "100,000 \"<\" without \">\" in an HTML body"),
             ("folded_header_lines", "100,000 folded header lines"),
             ("base64_single_line", "a 10 MB single base64 line (text/plain)"),
             ("sibling_parts", "5,000 sibling parts"),
             ("nested_levels", "1,000 nested multipart levels")]
    for key, label in names:
        base = f"velkor/adversarial/{key}"
        one, two = ours[f"{base}/x1/commentText"][0], ours[f"{base}/x2/commentText"][0]
        e1, e2 = ours[f"{base}/x1/extract+bodyText"][0], ours[f"{base}/x2/extract+bodyText"][0]
        growth = two / one
        results.append(growth <= 2.3)
        print(f"  [{mark(growth <= 2.3)}] {label:50} {one:9.2f} {two:9.2f} {growth:6.2f}x"
              f"   ({e1:.2f}, {e2:.2f}, {e2 / e1:.2f}x)")
    print()
    size = peak["size"]
    used = peak["peak"] - peak["baseline_peak"]
    ok = peak["peak"] < 3 * size
    results.append(ok)
    mb = 1000 * 1000
    print(f"Peak memory for the {size / mb:.1f} MB message (message bytes included): process peak "
          f"{peak['peak'] / mb:.1f} MB, {used / mb:.1f} MB above the program's {peak['baseline_peak'] / mb:.1f} MB "
          f"baseline")
    print(f"  [{mark(ok)}] peak below 3x the message size ({3 * size / mb:.1f} MB)")
    print()
    print(f"{sum(results)} of {len(results)} targets met")


if __name__ == "__main__":
    main()
