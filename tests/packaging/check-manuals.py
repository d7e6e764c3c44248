#!/usr/bin/env python3
"""Each program's manual page against the program itself: every option and
command its --help (and each command's --help) lists is described in the
page, the page names no long option the program does not have, and it has
examples; velkor-sendmail's examples cover the mail programs it is made for.

Usage: check-manuals.py MAN_DIR NAME=PROGRAM ...
"""
import os
import re
import subprocess
import sys

SENDMAIL_CLIENTS = ["neomutt", "mutt", "s-nail", "mailx", "git send-email", "aerc", "Claws Mail", "Evolution"]
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_of(program, *args):
    done = subprocess.run([program, *args, "--help"], capture_output=True, text=True, timeout=30,
                          stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C.UTF-8"))
    return done.stdout


def listed_options(help_text):
    """The options a help text lists: the leading words of its option lines."""
    options = set()
    for line in help_text.splitlines():
        stripped = line.strip()
        if not stripped.startswith("-"):
            continue
        head = re.split(r"\s{2,}", stripped, maxsplit=1)[0]
        for name in head.split(","):
            match = OPTION.match(name.strip())
            if match:
                options.add(match.group(1))
    return options


def listed_commands(help_text):
    if "\nBefehle:\n" not in help_text:
        return []
    block = help_text.split("\nBefehle:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in block.splitlines() if line.strip()]


def page_text(path):
    """The page's source with roff's escapes for hyphens and fonts undone."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("\\-", "-").replace("\\e", "\\")
    return re.sub(r"\\f[BIRP]", "", text)


def sections(text):
    found = {}
    current = None
    for line in text.splitlines():
        if line.startswith(".SH "):
            current = line[4:].strip().strip('"')
            found[current] = []
        elif current is not None:
            found[current].append(line)
    return {name: "\n".join(lines) for name, lines in found.items()}


def main():
    man_dir = sys.argv[1]
    failures = passes = 0

    def check(name, ok, detail=""):
        nonlocal failures, passes
        if ok:
            passes += 1
        else:
            failures += 1
            print(f"FAILED: {name}" + (f"\n{detail}" if detail else ""))

    for spec in sys.argv[2:]:
        name, program = spec.split("=", 1)
        text = page_text(os.path.join(man_dir, name + ".1"))
        parts = sections(text)
        described = parts.get("OPTIONEN", "") + "\n" + parts.get("BEFEHLE", "")
        top = help_of(program)
        check(f"{name}: --help answers", "--help" in top, top)
        options = listed_options(top)
        commands = listed_commands(top)
        for command in commands:
            check(f"{name}: command {command} described",
                  re.search(r"^\.(TP\n)?\.?B[IR]?\s+\"?" + re.escape(command) + r"\b", parts.get("BEFEHLE", ""), re.M)
                  is not None or re.search(r"^\.[BI]R?\s+\"?" + re.escape(command) + r"\b",
                                           parts.get("BEFEHLE", ""), re.M) is not None,
                  parts.get("BEFEHLE", "(no BEFEHLE section)"))
            options |= listed_options(help_of(program, command))
        for option in sorted(options):
            check(f"{name}: option {option} described", re.search(re.escape(option) + r"(?![\w-])", described)
                  is not None)
        for option in sorted(set(m for m in OPTION.findall(parts.get("OPTIONEN", "") + parts.get("BEFEHLE", ""))
                                 if m.startswith("--"))):
            check(f"{name}: the page's {option} is an option of the program", option in options,
                  f"known: {sorted(options)}")
        examples = parts.get("BEISPIELE", "")
        check(f"{name}: EXAMPLES", examples.strip() != "", "no BEISPIELE section")
        if name == "velkor-sendmail":
            for client in SENDMAIL_CLIENTS:
                check(f"{name}: example for {client}", re.search(r"^\.B " + re.escape(client) + "$", examples, re.M)
                      is not None)
    print(f"{passes} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
