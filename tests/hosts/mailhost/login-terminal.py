#!/usr/bin/env python3
"""`mailhost login` at a terminal, under a pseudo-terminal.

Usage: login-terminal.py MAILHOST STATE_DIR CASE
  interrupt  Ctrl-C at the password prompt: echo was off while asking and is
             on again after mailhost ended by the signal.
  retry      a wrong and an empty code are asked for again (password kept),
             the third try signs in.
  give-up    three wrong codes: mailhost ends with status 1.
Prints "CASE: N passed, M failed".
"""
import os
import pty
import select
import signal
import sys
import termios
import time

mailhost, state, case = sys.argv[1:4]
failures = passes = 0


def check(name, ok, detail=""):
    global failures, passes
    if ok:
        passes += 1
    else:
        failures += 1
        print(f"FAILED: {name}\n{detail}")


pid, master = pty.fork()
if pid == 0:
    os.execv(mailhost, [mailhost, "--state", state, "--keychain", "file", "login",
                        "--email", "anna.berg@velkor-demo.de"])

seen = b""
transcript = b""  # everything shown, for the counts


def expect(text, timeout=20):
    """Reads the terminal until `text` shows; whether it did."""
    global seen, transcript
    deadline = time.monotonic() + timeout
    while text.encode() not in seen:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([master], [], [], left)
        if not ready:
            return False
        try:
            chunk = os.read(master, 4096)
        except OSError:
            return False
        if not chunk:
            return False
        seen += chunk
        transcript += chunk
    return True


def echo_on():
    return bool(termios.tcgetattr(master)[3] & termios.ECHO)


def finish():
    """Reads what is left and waits for mailhost; its wait status."""
    global seen, transcript
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                chunk = b""
            seen += chunk
            transcript += chunk
    else:
        os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
    return status


CODE_PROMPT = "Bestätigungscode oder Wiederherstellungscode: "
check("the password prompt", expect("Passwort: "), repr(seen))
time.sleep(0.2)  # the prompt is written before echo goes off
check("echo is off at the password prompt", not echo_on())

if case == "interrupt":
    os.write(master, b"\x03")
    status = finish()
    check("mailhost ends by the interrupt", os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT,
          f"wait status {status}")
    check("echo is on again", echo_on())
else:
    os.write(master, b"Sommer2026!\r")
    check("the code prompt names both kinds of code", expect(CODE_PROMPT), repr(seen))
    check("echo is on for the code", echo_on())
    codes = [b"111111", b"", b"246810"] if case == "retry" else [b"111111", b"222222", b"333333"]
    for n, code in enumerate(codes):
        if n > 0:
            seen = seen[seen.rfind(CODE_PROMPT.encode()) + 1:]
            check(f"asked again after try {n}", expect(CODE_PROMPT), repr(seen))
        os.write(master, code + b"\r")
    status = finish()
    text = transcript.decode(errors="replace")
    if case == "retry":
        check("signed in on the third try", os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
              and "Angemeldet als anna.berg@velkor-demo.de" in text, f"wait status {status}\n{text}")
    else:
        check("three wrong codes end with status 1", os.WIFEXITED(status) and os.WEXITSTATUS(status) == 1
              and "mailhost: Der Bestätigungscode ist falsch." in text, f"wait status {status}\n{text}")
        check("not asked a fourth time", text.count(CODE_PROMPT) == 3, text)

print(f"{case}: {passes} passed, {failures} failed")
sys.exit(0 if failures == 0 else 1)
