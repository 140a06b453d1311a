#!/usr/bin/env python3
"""Reports figures for the pyramid program on this machine; it checks nothing and never fails.

  bench/bench.py [path/to/pyramid [path/to/static/pyramid]]
      (defaults: build/default/pyramid, and build/release/static/pyramid when it is there)

Figures, for the program and for the statically linked release program:
  - start-up: whole-process time of a run with no terminal, against /bin/true
    (ratio of the medians over alternating runs; goal at most 1.1, the static program at most 1);
  - write system calls of one run, standard output to a terminal and to a file (goal: 1);
  - time from a key to the end of the process (goal under 5 ms);
  - time from Escape alone to the end of the process (goal under 50 ms);
  - the rate at which the wait drains a 1 MiB bracketed paste and a 1 MiB OSC string, beside the
    floor: the rate at which `head -c` reads as much from the same kind of pseudo-terminal in raw
    mode. The paste's drain, less the 30 ms of quiet that close the window after it, should reach
    at least 0.5 of the floor; a string is read a byte at a time, so the floor is no measure of
    it. The three are measured in interleaved runs, so that a change of the machine's load falls
    on all of them.
"""
import os
import pty
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import tty

PROGRAM = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/default/pyramid")
STATIC_PROGRAM = os.path.abspath(sys.argv[2] if len(sys.argv) > 2
                                 else "build/release/static/pyramid")
RUNS = 400
KEY_RUNS = 50
DRAIN_BYTES = 1 << 20
DRAIN_RUNS = 11
# The quiet gap that closes the window after a paste: the wait's own, not the paste's drain.
PASTE_WINDOW_SECONDS = 0.030


def run_without_terminal(command):
    start = time.perf_counter()
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   start_new_session=True, check=False)
    return time.perf_counter() - start


def start_on_terminal(command):
    """Runs command as the session leader of a new pseudo-terminal; returns (pid, master)."""
    pid, master = pty.fork()
    if pid == 0:
        os.execv(command[0], command)
    return pid, master


def wait_until_raw(master):
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        if not termios.tcgetattr(master)[3] & termios.ECHO:
            return True
        time.sleep(0.0005)
    return False


def drain(master):
    try:
        while os.read(master, 65536):
            pass
    except OSError:
        pass


def time_key_to_exit(key):
    return time_drain([PROGRAM], key)


def drain_text():
    """1 MiB of pasted text: lines of ASCII and accented letters, no control sequence."""
    line = ("The quick brown fox jumps over the lazy dog; "
            "\u00e9t\u00e9 \u00e0 l'h\u00f4tel 0123456789\n").encode()
    return (line * (DRAIN_BYTES // len(line) + 1))[:DRAIN_BYTES]


def time_drain(command, payload, raw_child=False):
    """Seconds from the first byte of payload written to the command's end."""
    pid, master = pty.fork()
    if pid == 0:
        if raw_child:
            tty.setraw(0)
            # What head copies out must not fill the terminal's output while nobody reads it.
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
        os.execv(command[0], command)
    wait_until_raw(master)
    start = time.perf_counter()
    view = memoryview(payload)
    while view:
        written = os.write(master, view[:65536])
        view = view[written:]
    os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    drain(master)
    os.close(master)
    return elapsed


def rate(seconds):
    return DRAIN_BYTES / seconds / 1e6


def report_drain_rates():
    text = drain_text()
    paste = b"\x1b[200~" + text + b"\x1b[201~"
    string = b"\x1b]52;c;" + text.replace(b"\n", b" ") + b"\x07"
    head = shutil.which("head")
    # One run of each a round, so that the figures share the machine's load.
    runs = {"head": [], "paste": [], "string": []}
    for _ in range(DRAIN_RUNS):
        runs["head"].append(time_drain([head, "-c", str(DRAIN_BYTES + 16), "/dev/tty"],
                                       b"h" * (DRAIN_BYTES + 16), raw_child=True))
        # The paste's window ends the wait after its quiet gap; a key after the string ends it.
        runs["paste"].append(time_drain([PROGRAM], paste) - PASTE_WINDOW_SECONDS)
        runs["string"].append(time_drain([PROGRAM], string + b"x"))
    median = {name: statistics.median(times) for name, times in runs.items()}
    print(f"floor, head -c on the same kind of pseudo-terminal: {rate(median['head']):.1f} MB/s "
          f"({median['head']:.3f} s for 1 MiB, median of {DRAIN_RUNS} interleaved runs)")
    print(f"drain of a 1 MiB bracketed paste, less its window's 30 ms: "
          f"{rate(median['paste']):.1f} MB/s ({median['paste']:.3f} s, median of {DRAIN_RUNS}), "
          f"{median['head'] / median['paste']:.2f} of the floor")
    print(f"drain of a 1 MiB OSC string: {rate(median['string']):.2f} MB/s "
          f"({median['string']:.3f} s, median of {DRAIN_RUNS})")
    ratios = sorted(head_time / paste_time
                    for head_time, paste_time in zip(runs["head"], runs["paste"]))
    print(f"paste against the floor, run by run: {ratios[0]:.2f} to {ratios[-1]:.2f}, "
          f"median {statistics.median(ratios):.2f} (goal at least 0.5)")


def count_writes(trace_file):
    with open(trace_file) as trace:
        return sum(1 for line in trace if line.startswith("write(1,"))


def report_start_up(name, program, goal):
    program_times, true_times = [], []
    for _ in range(RUNS):
        program_times.append(run_without_terminal([program]))
        true_times.append(run_without_terminal(["/bin/true"]))
    program_median = statistics.median(program_times)
    true_median = statistics.median(true_times)
    print(f"{name}: start-up, no terminal: {program_median * 1e3:.3f} ms against /bin/true "
          f"{true_median * 1e3:.3f} ms, ratio {program_median / true_median:.2f} "
          f"(median of {RUNS} alternating runs each; goal at most {goal})")


def report_writes(name, program):
    strace = shutil.which("strace")
    if not strace:
        print(f"{name}: write calls per run: strace not found")
        return
    with tempfile.TemporaryDirectory() as directory:
        trace = os.path.join(directory, "trace")
        pid, master = start_on_terminal([strace, "-qq", "-e", "trace=write", "-o", trace,
                                         program])
        wait_until_raw(master)
        os.write(master, b"x")
        os.waitpid(pid, 0)
        drain(master)
        os.close(master)
        to_terminal = count_writes(trace)
        with open(os.path.join(directory, "out"), "w") as out:
            subprocess.run([strace, "-qq", "-e", "trace=write", "-o", trace, program],
                           stdin=subprocess.DEVNULL, stdout=out, start_new_session=True,
                           check=False)
        to_file = count_writes(trace)
    print(f"{name}: write calls per run: {to_terminal} to a terminal, {to_file} to a file")


def main():
    if not os.access(PROGRAM, os.X_OK):
        sys.exit(f"no program at {PROGRAM}: build it first (cmake --workflow --preset default)")
    # Each with its start-up goal, against /bin/true.
    programs = [("program", PROGRAM, 1.1)]
    if os.access(STATIC_PROGRAM, os.X_OK):
        programs.append(("static program", STATIC_PROGRAM, 1))
    else:
        print(f"static program: none at {STATIC_PROGRAM} (cmake --workflow --preset release)")

    for name, program, goal in programs:
        report_start_up(name, program, goal)
    for name, program, _ in programs:
        report_writes(name, program)

    key_times = [time_key_to_exit(b"x") for _ in range(KEY_RUNS)]
    escape_times = [time_key_to_exit(b"\x1b") for _ in range(KEY_RUNS)]
    print(f"key to exit: median {statistics.median(key_times) * 1e3:.2f} ms, "
          f"worst {max(key_times) * 1e3:.2f} ms ({KEY_RUNS} runs)")
    print(f"Escape alone to exit: median {statistics.median(escape_times) * 1e3:.2f} ms, "
          f"worst {max(escape_times) * 1e3:.2f} ms ({KEY_RUNS} runs)")
    report_drain_rates()


if __name__ == "__main__":
    main()
