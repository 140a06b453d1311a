#!/usr/bin/env python3
"""Runs the README's quick-start commands, as the README writes them, in a fresh root.

  tests/quick_start_test.py ROOT CHECKOUT README.md

ROOT is a minimal Debian root (run as root: the commands run under chroot), CHECKOUT the path
of the source tree inside it. The first command runs on a pseudo-terminal: once the program
waits for its key (the rows are out and echo is off), the key q is sent, and the command must
end with the key's code, 113, having written the eight rows. The second must end with 0. The
third, which reads the manual page where there is no man, must show it.
"""
import os
import pty
import re
import select
import subprocess
import sys
import termios
import time

KEY = b"q"
COMMAND_TIMEOUT = 900  # seconds, downloads included


def quick_start_commands(readme):
    """The first three ```sh blocks of the section "Quick start"."""
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    section = re.search(r"^## Quick start\n(.*?)(?=^## )", text, re.M | re.S)
    if not section:
        sys.exit("the README has no section 'Quick start'")
    blocks = re.findall(r"^```sh\n(.*?)^```\n", section.group(1), re.M | re.S)
    if len(blocks) < 3:
        sys.exit("the section 'Quick start' has fewer than three sh blocks")
    return blocks[0], blocks[1], blocks[2]


def expected_rows():
    rows = []
    for row in range(8):
        numbers = list(range(row + 1, 2 * row + 2)) + list(range(2 * row, row, -1))
        rows.append(" " * (200 - 3 * row) + "".join(f" {n} " for n in numbers))
    return rows


def chroot_command(root, checkout, block):
    # A login-like environment of root; noninteractive so that no package asks a question.
    environment = ["HOME=/root",
                   "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                   "DEBIAN_FRONTEND=noninteractive", "TERM=xterm", "LANG=C.UTF-8"]
    return ["chroot", root, "/usr/bin/env", "-i", *environment, "/bin/sh", "-e", "-c",
            f"cd {checkout}\n{block}"]


def run_on_terminal(command):
    """Runs command on a new pseudo-terminal; sends KEY once the program waits in raw mode."""
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    output = bytearray()
    marker = expected_rows()[-1].encode()
    key_sent = False
    deadline = time.monotonic() + COMMAND_TIMEOUT
    while True:
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            sys.exit("the first command did not end in time:\n"
                     + output[-4000:].decode(errors="replace"))
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal hung up: every process on it has ended
                chunk = b""
            if not chunk:
                break
            sys.stdout.buffer.write(chunk)
            sys.stdout.flush()
            output += chunk
        if not key_sent and marker in output and not termios.tcgetattr(master)[3] & termios.ECHO:
            os.write(master, KEY)
            key_sent = True
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), output.decode(errors="replace"), key_sent


def main():
    root, checkout, readme = sys.argv[1:4]
    first, second, manual = quick_start_commands(readme)

    print(f"--- the first quick-start command, on a terminal:\n{first}", flush=True)
    status, output, key_sent = run_on_terminal(chroot_command(root, checkout, first))
    rows = "\r\n".join(expected_rows()) + "\r\n"
    if rows not in output:
        sys.exit("the first command did not write the eight rows")
    if not key_sent:
        sys.exit("the program never waited for its key")
    if status != KEY[0]:
        sys.exit(f"the first command ended with {status}, not {KEY[0]} (the key q)")

    print(f"--- the second quick-start command:\n{second}", flush=True)
    result = subprocess.run(chroot_command(root, checkout, second), stdin=subprocess.DEVNULL,
                            timeout=COMMAND_TIMEOUT, check=False)
    if result.returncode != 0:
        sys.exit(f"the second command ended with {result.returncode}")

    print(f"--- reading the manual page:\n{manual}", flush=True)
    result = subprocess.run(chroot_command(root, checkout, manual), stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=COMMAND_TIMEOUT, check=False)
    # Bold and underlined words come as overstrikes (a character, a backspace, the character).
    page = re.sub(r".\x08", "", result.stdout.decode(errors="replace"))
    if result.returncode != 0 or "PYRAMID(1)" not in page or "EXIT STATUS" not in page:
        sys.exit(f"the manual page command ended with {result.returncode} and showed:\n{page[:2000]}"
                 f"{result.stderr.decode(errors='replace')}")
    print("--- the quick-start commands passed")


if __name__ == "__main__":
    main()
