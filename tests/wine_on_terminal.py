#!/usr/bin/env python3
"""Runs a Windows program under wine on a pseudo-terminal of its own, and exits with its status.

  wine_on_terminal.py --prefix DIR -- program.exe [arguments]

Wine gives a program a console only when it runs on a terminal, and CI has none, so this makes
one. The wine prefix DIR is created on first use (32-bit, no display, no extra downloads), under
a lock so that tests running in parallel share it. What the program shows is copied to standard
output with the terminal's control sequences taken out.
"""
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import time

CONTROL_SEQUENCE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07]*\x07|[@-Z\\-_])")
# Wine's console draws runs of spaces as cursor moves to the right.
CURSOR_FORWARD = re.compile(rb"\x1b\[([0-9]*)C")


def wine_environment(prefix):
    environment = dict(os.environ)
    environment.update(WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=", GTEST_COLOR="no")
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        environment.pop(name, None)
    return environment


def quietly(command, environment):
    subprocess.run(command, env=environment, check=False, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ensure_prefix(prefix, environment):
    os.makedirs(os.path.dirname(os.path.abspath(prefix)), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            quietly(["wineboot", "--init"], environment)
            quietly(["wineserver", "--wait"], environment)
        # The wine server and wine's services start here, off the terminal, and stay a while
        # after the last program: started from the program on the terminal, they would hold it
        # open, and every test would pay for starting them anew.
        quietly(["wineserver", "--persistent=30"], environment)
        quietly(["wineboot"], environment)


def run_on_terminal(command, environment):
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
        os.execvpe(command[0], command, environment)
    shown = bytearray()
    status = None
    while True:
        readable, _, _ = select.select([master], [], [], 0.05)
        if readable:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: nothing holds the terminal open any more
                chunk = b""
            if chunk:
                shown += chunk
                continue
        if status is not None:
            break  # the program has ended and what it showed has been read
        ended, wait_status = os.waitpid(pid, os.WNOHANG)
        if ended:
            status = wait_status
        elif readable:
            time.sleep(0.05)  # the terminal is closed, but the program has not ended yet
    os.close(master)
    if status is None:
        _, status = os.waitpid(pid, 0)
    text = CURSOR_FORWARD.sub(lambda move: b" " * int(move.group(1) or b"1"), bytes(shown))
    text = CONTROL_SEQUENCE.sub(b"", text).replace(b"\r", b"")
    sys.stdout.buffer.write(text)
    sys.stdout.flush()
    return os.waitstatus_to_exitcode(status)


def main():
    arguments = sys.argv[1:]
    if len(arguments) < 3 or arguments[0] != "--prefix":
        sys.exit(__doc__)
    prefix, command = arguments[1], arguments[2:]
    if command[:1] == ["--"]:
        command = command[1:]
    if not command:
        sys.exit(__doc__)
    environment = wine_environment(prefix)
    ensure_prefix(prefix, environment)
    status = run_on_terminal(["wine"] + command, environment)
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
