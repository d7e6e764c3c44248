#!/usr/bin/env python3
"""The command-line conventions of the project's programs, as a table.

Usage: check-conventions.py NAME=PATH [NAME=PATH ...]

Every program given gets the general rows (--version, --help in German on
the program and on each of its commands, an unknown option as a usage error)
and the rows of its own table below (add a list for a further program).
A row is (arguments, exit status, expected stdout, expected stderr); an
expected text is a regular expression matched against the whole output, or
None for "anything". "{tmp}" in an argument is a fresh folder and "{file}" a
regular file in it.
"""
import os
import re
import subprocess
import sys
import tempfile

# What CLI11 and the C++ library say when a text was left in English.
ENGLISH = re.compile(
    r"\b(Usage|Options|OPTIONS|SUBCOMMANDS?|Positionals|REQUIRED|required|Expected|not expected|"
    r"Run with|Print this help|Display program|filesystem error|No such file|Permission denied|"
    r"what\(\)|terminate called)\b"
)

MAILHOST = [
    ([], 2, "", r"mailhost: Ein Befehl fehlt\.\nmailhost: Mehr dazu: mailhost --help\n"),
    (["frob"], 2, "", r"mailhost: Unbekannter Befehl: frob\nmailhost: Mehr dazu: mailhost --help\n"),
    (["send"], 2, "", r"mailhost: MSG fehlt\.\nmailhost: Mehr dazu: mailhost send --help\n"),
    (["login"], 2, "", r"mailhost: --email fehlt\.\nmailhost: Mehr dazu: mailhost login --help\n"),
    (["login", "--email"], 2, "", r"mailhost: --email braucht einen Wert\.\n.*\n"),
    (["--keychain", "tresor", "logout"], 2, "",
     r"mailhost: --keychain: „tresor“ ist nicht erlaubt; erlaubt: auto, secret-service, file\.\n.*\n"),
    (["send", "{tmp}/fehlt.eml"], 2, "", r"mailhost: MSG: Die Datei .*/fehlt\.eml gibt es nicht\.\n.*\n"),
    (["send", "{tmp}"], 2, "", r"mailhost: MSG: .* ist ein Ordner, keine Datei\.\n.*\n"),
    (["send", "--decision", "vielleicht", "{file}"], 2, "", r"mailhost: --decision: „vielleicht“ ist nicht erlaubt.*\n.*\n"),
    (["send", "{file}", "--edit", "kaputt"], 2, "",
     r"mailhost: --edit: erwartet ADRESSE:firstName\|lastName\|company=WERT\.\nmailhost: Mehr dazu: mailhost send --help\n"),
    (["send", "{file}", "--gibts-nicht"], 2, "", r"mailhost: Unerwartete Angabe: --gibts-nicht\n.*\n"),
    (["--state", "/proc/nope", "last-result"], 1, "",
     r"mailhost: Der Ordner /proc/nope kann nicht angelegt werden: Datei oder Ordner nicht vorhanden\.\n"),
    (["--state", "{file}", "last-result"], 1, "", r"mailhost: Der Ordner .* kann nicht angelegt werden: .*\.\n"),
    (["--state", "{tmp}/s", "--plugin", "{file}", "last-result"], 1, "", r"mailhost: Die Erweiterung \S+ konnte nicht geladen werden: Die Datei ist keine Erweiterung \(keine ladbare Bibliothek für diesen Rechner\)\.\n"),
    (["--state", "{tmp}/s", "send", "{file}"], 1, "", r"mailhost: Die Datei .* enthält keine E-Mail\.\n"),
    (["send", "--help"], 0,
     r"(?s).*--decision \{file,no-file\}\s+file: in Velkor ablegen, no-file: nicht ablegen; ohne Angabe bleibt die "
     r"Entscheidung offen und nichts wird abgelegt\n.*--create ADRESSE \.\.\..*", ""),
    (["--help"], 0, r"(?s).*--state ORDNER\s+Ordner für .*ohne Angabe: die Daten der Erweiterung des Benutzers, die alle Hosts teilen.*--keychain \{auto,secret-service,file\} \(Vorgabe: auto\).*", ""),
]

TABLES = {"mailhost": MAILHOST}
# The exit status of a usage error: 2, and for a sendmail program EX_USAGE,
# which the mail programs that run it read.
USAGE_STATUS = {"velkor-sendmail": 64}


def run(path, args, env=None):
    return subprocess.run([path, *args], capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL,
                          env=env)


def commands_of(help_text):
    """The commands listed under "Befehle:" in a help text."""
    if "\nBefehle:\n" not in help_text:
        return []
    block = help_text.split("\nBefehle:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in block.splitlines() if line.strip()]


def main():
    failures = passes = 0

    def check(name, ok, detail=""):
        nonlocal failures, passes
        if ok:
            passes += 1
        else:
            failures += 1
            print(f"FAILED: {name}\n{detail}")

    for spec in sys.argv[1:]:
        name, path = spec.split("=", 1)
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ, HOME=tmp, XDG_STATE_HOME=os.path.join(tmp, "state"))
            plain = os.path.join(tmp, "plain.txt")
            with open(plain, "w") as f:
                f.write("kein Mail\n")

            done = run(path, ["--version"], env)
            check(f"{name} --version", done.returncode == 0 and re.fullmatch(
                re.escape(name) + r" \d+\.\d+\.\d+ \(Build \d+\)\n", done.stdout) is not None and done.stderr == "",
                f"status {done.returncode}, stdout {done.stdout!r}, stderr {done.stderr!r}")

            done = run(path, ["--help"], env)
            top_help = done.stdout
            check(f"{name} --help", done.returncode == 0 and "Aufruf: " + name in done.stdout
                  and "Optionen:" in done.stdout and not ENGLISH.search(done.stdout),
                  f"status {done.returncode}\n{done.stdout}")
            for command in commands_of(top_help):
                done = run(path, [command, "--help"], env)
                check(f"{name} {command} --help", done.returncode == 0
                      and f"Aufruf: {name} {command}" in done.stdout and not ENGLISH.search(done.stdout),
                      f"status {done.returncode}\n{done.stdout}")

            done = run(path, ["--gibt-es-nicht"], env)
            lines = done.stderr.splitlines()
            check(f"{name} unknown option", done.returncode == USAGE_STATUS.get(name, 2) and done.stdout == "" and lines
                  and all(line.startswith(name + ": ") for line in lines) and not ENGLISH.search(done.stderr),
                  f"status {done.returncode}, stderr {done.stderr!r}")

            for args, status, out, err in TABLES.get(name, []):
                args = [a.replace("{tmp}", tmp).replace("{file}", plain) for a in args]
                done = run(path, args, env)
                ok = done.returncode == status
                ok = ok and (out is None or re.fullmatch(out, done.stdout) is not None)
                ok = ok and (err is None or re.fullmatch(err, done.stderr) is not None)
                ok = ok and all(line.startswith(name + ": ") for line in done.stderr.splitlines())
                ok = ok and not ENGLISH.search(done.stderr)
                check(f"{name} {' '.join(args)}", ok,
                      f"status {done.returncode} (expected {status})\n--- stdout\n{done.stdout}--- stderr\n{done.stderr}")

    print(f"conventions: {passes} passed, {failures} failed")
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
