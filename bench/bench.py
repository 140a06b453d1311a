#!/usr/bin/env python3
"""Reports figures for the pyramid program on this machine; it checks nothing and never fails.

  bench/bench.py [path/to/pyramid [path/to/static/pyramid]]
      (defaults: build/default/pyramid, and build/release/static/pyramid when it is there)

Figures, for the program and for the statically linked release program:
  - start-up: whole-process time of a run with no terminal, against /bin/true
    (ratio of the medians over alternating runs; goal at most 1.2, the static program at most 1);
  - write system calls of one run, standard output to a terminal and to a file (goal: 1);
  - time from a key to the end of the process (goal under 5 ms);
  - time from Escape alone to the end of the process (goal under 50 ms).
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

PROGRAM = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/default/pyramid")
STATIC_PROGRAM = os.path.abspath(sys.argv[2] if len(sys.argv) > 2
                                 else "build/release/static/pyramid")
RUNS = 400
KEY_RUNS = 50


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
    pid, master = start_on_terminal([PROGRAM])
    wait_until_raw(master)
    start = time.perf_counter()
    os.write(master, key)
    os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    drain(master)
    os.close(master)
    return elapsed


def count_writes(trace_file):
    with open(trace_file) as trace:
        return sum(1 for line in trace if line.startswith("write(1,"))


def report_start_up(name, program):
    program_times, true_times = [], []
    for _ in range(RUNS):
        program_times.append(run_without_terminal([program]))
        true_times.append(run_without_terminal(["/bin/true"]))
    program_median = statistics.median(program_times)
    true_median = statistics.median(true_times)
    print(f"{name}: start-up, no terminal: {program_median * 1e3:.3f} ms against /bin/true "
          f"{true_median * 1e3:.3f} ms, ratio {program_median / true_median:.2f} "
          f"(median of {RUNS} alternating runs each)")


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
    programs = [("program", PROGRAM)]
    if os.access(STATIC_PROGRAM, os.X_OK):
        programs.append(("static program", STATIC_PROGRAM))
    else:
        print(f"static program: none at {STATIC_PROGRAM} (cmake --workflow --preset release)")

    for name, program in programs:
        report_start_up(name, program)
    for name, program in programs:
        report_writes(name, program)

    key_times = [time_key_to_exit(b"x") for _ in range(KEY_RUNS)]
    escape_times = [time_key_to_exit(b"\x1b") for _ in range(KEY_RUNS)]
    print(f"key to exit: median {statistics.median(key_times) * 1e3:.2f} ms, "
          f"worst {max(key_times) * 1e3:.2f} ms ({KEY_RUNS} runs)")
    print(f"Escape alone to exit: median {statistics.median(escape_times) * 1e3:.2f} ms, "
          f"worst {max(escape_times) * 1e3:.2f} ms ({KEY_RUNS} runs)")


if __name__ == "__main__":
    main()
