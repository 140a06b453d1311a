#!/usr/bin/env python3
"""Runs a Windows program under wine on a pseudo-terminal of its own, and exits with its status.

  wine_on_terminal.py --prefix DIR --timeout SECONDS -- program.exe [arguments]

Wine gives a program a console only when it runs on a terminal, and CI has none, so this makes
one. The wine prefix DIR is created on first use (32-bit, no display, no extra downloads), under
a lock so that tests running in parallel share it. What the program shows is copied to standard
output with the terminal's control sequences taken out.

Wine's 32-bit programs are i386 Linux programs: this says first how they run here, natively or
under an emulator (i386_emulation.py). Where they don't run, or where PYRAMID_EMULATE_I386=1 asks
for the emulated route and they run natively, it holds the emulation for the time of the program
when it runs as root, and otherwise fails at once, saying what to do. The emulated
route has a prefix of its own, DIR-emulated, so that no wine server or service started natively
serves it. A program that has not ended after SECONDS (its prefix's start included) is killed,
and the run fails, saying so.
"""
import contextlib
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time

import i386_emulation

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


class TimedOut(Exception):
    pass


def quietly(command, environment, deadline):
    try:
        subprocess.run(command, env=environment, check=False, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=max(deadline - time.monotonic(), 0))
    except subprocess.TimeoutExpired as expired:
        raise TimedOut(" ".join(command)) from expired


def ensure_prefix(prefix, environment, deadline):
    os.makedirs(os.path.dirname(os.path.abspath(prefix)), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            quietly(["wineboot", "--init"], environment, deadline)
            quietly(["wineserver", "--wait"], environment, deadline)
        # The wine server and wine's services start here, off the terminal, and stay a while
        # after the last program: started from the program on the terminal, they would hold it
        # open, and every test would pay for starting them anew.
        quietly(["wineserver", "--persistent=30"], environment, deadline)
        quietly(["wineboot"], environment, deadline)


def run_on_terminal(command, environment, deadline):
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
        os.execvpe(command[0], command, environment)
    shown = bytearray()
    status = None
    while True:
        if status is None and time.monotonic() > deadline:
            # The terminal's session: wine's loader and the programs it started.
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            sys.stdout.buffer.write(shown_text(shown))
            raise TimedOut(" ".join(command))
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
    sys.stdout.buffer.write(shown_text(shown))
    sys.stdout.flush()
    return os.waitstatus_to_exitcode(status)


def shown_text(shown):
    text = CURSOR_FORWARD.sub(lambda move: b" " * int(move.group(1) or b"1"), bytes(shown))
    return CONTROL_SEQUENCE.sub(b"", text).replace(b"\r", b"")


def main():
    arguments = sys.argv[1:]
    if len(arguments) < 6 or arguments[0] != "--prefix" or arguments[2] != "--timeout" or \
            arguments[4] != "--":
        sys.exit(__doc__)
    prefix, timeout, command = arguments[1], float(arguments[3]), arguments[5:]
    deadline = time.monotonic() + timeout
    with contextlib.ExitStack() as emulation:
        route = i386_emulation.route()
        wanted = route is None or (route == "natively" and i386_emulation.emulation_forced())
        if wanted and os.geteuid() == 0:
            emulation.enter_context(i386_emulation.emulated())
            route = i386_emulation.route()
        if route is None:
            sys.exit(f"wine_on_terminal: {i386_emulation.cannot_run_message()}")
        print(f"wine_on_terminal: wine's i386 programs run {route}", file=sys.stderr, flush=True)
        if route != "natively":
            prefix += "-emulated"
        elif i386_emulation.emulation_forced():
            sys.exit(f"wine_on_terminal: {i386_emulation.EMULATION_SWITCH}=1 asks for the "
                     "emulated route, but i386 programs run natively: run the tests as root, or "
                     "through sudo tests/i386_emulation.py run")
        environment = wine_environment(prefix)
        try:
            ensure_prefix(prefix, environment, deadline)
            status = run_on_terminal(["wine"] + command, environment, deadline)
        except TimedOut as timed_out:
            sys.stdout.flush()
            sys.exit(f"wine_on_terminal: TIMEOUT: {timed_out} had not ended after {timeout:g} "
                     f"s, wine's i386 programs running {route}")
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
