#!/usr/bin/env python3
"""Runs the README's commands, as the README writes them, in a fresh root, in the order given.

  tests/quick_start_test.py ROOT CHECKOUT README.md [--user NAME] STEP...

ROOT is a minimal Debian root (run as root: the commands run under chroot), CHECKOUT the path
of the source tree inside it; with --user the commands run as that user (who has sudo), else as
root. The steps:
  first    the quick start's first command, on a pseudo-terminal: once the program waits for its
           key (the rows are out and echo is off), the key q is sent, and the command must end
           with the key's code, 113, having written the eight rows
  second   the quick start's second command (the tests), which must end with 0
  manual   its third, which reads the manual page where there is no man, and must show it
  package  the block of "Packages and release files" that makes the Debian package and installs
           it: the package must then be installed, its program run
  install  the install of "Install" as root (a user puts sudo in front) and, for a user, the
           user's own under ~/.local: each installed program must run
No command may print a compiler's or CMake's warning.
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
NO_KEY_STATUS = 255  # the program's status where there is no terminal to read a key from
WARNING = re.compile(r"\bwarning:|CMake Warning", re.I)


def sh_blocks(text, heading):
    """The ```sh blocks of the README's section with this heading."""
    section = re.search(rf"^## {re.escape(heading)}\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not section:
        sys.exit(f"the README has no section '{heading}'")
    return re.findall(r"^```sh\n(.*?)^```\n", section.group(1), re.M | re.S)


def readme_commands(readme):
    """The README's commands by step: the quick start's three, the package block, the installs."""
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    quick_start = sh_blocks(text, "Quick start")
    package = sh_blocks(text, "Packages and release files")
    install = sh_blocks(text, "Install")
    if len(quick_start) < 3 or not package or len(install) < 2:
        sys.exit("the README's quick start needs three sh blocks, its packages one, its install two")
    return {"first": quick_start[0], "second": quick_start[1], "manual": quick_start[2],
            "package": package[0], "install_root": install[0], "install_user": install[1]}


def expected_rows():
    rows = []
    for row in range(8):
        numbers = list(range(row + 1, 2 * row + 2)) + list(range(2 * row, row, -1))
        rows.append(" " * (200 - 3 * row) + "".join(f" {n} " for n in numbers))
    return rows


def chroot_command(root, checkout, user, block):
    # A login-like environment; noninteractive so that no package asks a question.
    if user:
        identity = [f"--userspec={user}:{user}"]
        environment = [f"HOME=/home/{user}", f"USER={user}", f"LOGNAME={user}",
                       "PATH=/usr/local/bin:/usr/bin:/bin"]
    else:
        identity = []
        environment = ["HOME=/root",
                       "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"]
    environment += ["DEBIAN_FRONTEND=noninteractive", "TERM=xterm", "LANG=C.UTF-8"]
    return ["chroot", *identity, root, "/usr/bin/env", "-i", *environment, "/bin/sh", "-e", "-c",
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


def run_without_terminal(command):
    """Runs command with no terminal and no input; its output is shown, and returned."""
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=COMMAND_TIMEOUT, check=False)
    output = result.stdout.decode(errors="replace")
    sys.stdout.write(output)
    sys.stdout.flush()
    return result.returncode, output


def check_no_warning(what, output):
    warnings = [line for line in output.splitlines() if WARNING.search(line)]
    if warnings:
        sys.exit(f"{what} warned:\n" + "\n".join(warnings))


def check_program(root, checkout, user, program):
    """The installed program, with no terminal, writes the rows and ends at once."""
    status, output = run_without_terminal(chroot_command(root, checkout, user, program))
    rows = "\n".join(expected_rows()) + "\n"
    if status != NO_KEY_STATUS or rows not in output:
        sys.exit(f"{program} with no terminal ended with {status}, not {NO_KEY_STATUS}")


def run_first(root, checkout, user, commands):
    status, output, key_sent = run_on_terminal(
        chroot_command(root, checkout, user, commands["first"]))
    rows = "\r\n".join(expected_rows()) + "\r\n"
    if rows not in output:
        sys.exit("the first command did not write the eight rows")
    if not key_sent:
        sys.exit("the program never waited for its key")
    if status != KEY[0]:
        sys.exit(f"the first command ended with {status}, not {KEY[0]} (the key q)")
    check_no_warning("the first command", output)


def run_block(root, checkout, user, what, block):
    """Runs a block of the README with no terminal: it must end with 0, warning of nothing."""
    status, output = run_without_terminal(chroot_command(root, checkout, user, block))
    if status != 0:
        sys.exit(f"{what} ended with {status}")
    check_no_warning(what, output)


def run_second(root, checkout, user, commands):
    run_block(root, checkout, user, "the second command", commands["second"])


def run_manual(root, checkout, user, commands):
    result = subprocess.run(chroot_command(root, checkout, user, commands["manual"]),
                            stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=COMMAND_TIMEOUT, check=False)
    # Bold and underlined words come as overstrikes (a character, a backspace, the character).
    page = re.sub(r".\x08", "", result.stdout.decode(errors="replace"))
    if result.returncode != 0 or "PYRAMID(1)" not in page or "EXIT STATUS" not in page:
        sys.exit(f"the manual page command ended with {result.returncode} and showed:\n{page[:2000]}"
                 f"{result.stderr.decode(errors='replace')}")


def run_package(root, checkout, user, commands):
    run_block(root, checkout, user, "the package block", commands["package"])
    _, output = run_without_terminal(
        chroot_command(root, checkout, user, "dpkg-query -W -f='${Status}' pyramid"))
    if output != "install ok installed":
        sys.exit(f"after the package block the package is '{output}'")
    check_program(root, checkout, user, "/usr/bin/pyramid")


def run_install(root, checkout, user, commands):
    installs = [("sudo " if user else "") + commands["install_root"]]
    programs = ["/usr/local/bin/pyramid"]
    if user:
        installs.append(commands["install_user"])
        programs.append(f"/home/{user}/.local/bin/pyramid")
    for install in installs:
        run_block(root, checkout, user, f"the install '{install.strip()}'", install)
    for program in programs:
        check_program(root, checkout, user, program)


STEPS = {"first": run_first, "second": run_second, "manual": run_manual,
         "package": run_package, "install": run_install}


def main():
    arguments = sys.argv[1:]
    user = None
    if "--user" in arguments:
        at = arguments.index("--user")
        user = arguments[at + 1]
        del arguments[at:at + 2]
    root, checkout, readme, *steps = arguments
    unknown = [step for step in steps if step not in STEPS]
    if not steps or unknown:
        sys.exit(f"usage: {sys.argv[0]} ROOT CHECKOUT README.md [--user NAME] "
                 f"{{{'|'.join(STEPS)}}}...")
    commands = readme_commands(readme)
    for step in steps:
        print(f"--- {step}, as {user or 'root'}", flush=True)
        STEPS[step](root, checkout, user, commands)
    print(f"--- passed as {user or 'root'}: {' '.join(steps)}")


if __name__ == "__main__":
    main()
