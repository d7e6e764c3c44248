#!/usr/bin/env python3
"""The peer a Python program would reach for: the standard email package.

Per message: message_from_bytes with the default policy, get_body for the
plain and the HTML body (content decoded), iter_attachments for the file
names. Reads the files that mime_bench_inputs wrote and prints one JSON
object with the best and the median time of each input, in milliseconds.
"""
import email
import email.policy
import json
import os
import statistics
import sys
import time


def read_message(data):
    message = email.message_from_bytes(data, policy=email.policy.default)
    plain = message.get_body(preferencelist=("plain",))
    html = message.get_body(preferencelist=("html",))
    texts = (plain.get_content() if plain is not None else None,
             html.get_content() if html is not None else None)
    names = [part.get_filename() for part in message.iter_attachments()]
    return texts, names


def timed(messages, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        for data in messages:
            read_message(data)
        times.append((time.perf_counter() - start) * 1000.0)
    return {"min_ms": min(times), "median_ms": statistics.median(times), "repetitions": repetitions}


def main():
    directory = sys.argv[1]
    with open(os.path.join(directory, "large_message.eml"), "rb") as f:
        large = f.read()
    with open(os.path.join(directory, "qp_html.eml"), "rb") as f:
        html = f.read()
    small_dir = os.path.join(directory, "small")
    small = []
    for name in sorted(os.listdir(small_dir)):
        with open(os.path.join(small_dir, name), "rb") as f:
            small.append(f.read())
    result = {
        "python": sys.version.split()[0],
        "large_message": timed([large], 3),
        "qp_html": timed([html], 5),
        "small_messages": timed(small, 3),
    }
    json.dump(result, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
