#!/usr/bin/env python3
"""The key wait on a real Linux console: Debian's kernel in an emulated PC, keys pressed on its
emulated keyboard.

  tests/linux_console_test.py PROGRAM AGENT KERNEL_DIR WORK_DIR

PROGRAM and AGENT are static x86-64 programs: the program, and tests/linux_console_agent.cpp,
which becomes the machine's first process. KERNEL_DIR holds Debian's kernel package unpacked
(boot/vmlinuz-*), as .ci/linux-console puts it there; PYRAMID_LINUX_KERNEL, when set, names
another such directory. The test makes an initramfs of the two with cpio in WORK_DIR, boots
the kernel in qemu-system-x86_64 (software emulation), and for each keyboard mode of the first
virtual terminal and each key has the agent run the program there, presses the key through
qemu's machine protocol (QMP send-key), and checks the key's code, the keyboard mode during the
wait, and that the keyboard mode and the terminal's mode after it are as they were before; and
the same for a wait stopped and continued, with the keyboard's mode while stopped.
Without qemu, cpio or the kernel it says why and counts as skipped.
"""
import glob
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import queue

BOOT_TIMEOUT = 240  # seconds: a slow machine, software emulation, and other tests beside it
STEP_TIMEOUT = 60
KEY_TIMEOUT = 10  # after which a wait that no key ended is ended by SIGTERM (status 1015)

# (keys pressed one after another, each a list of QMP key names held together; the code).
KEYS = [
    ("a", [["a"]], 97),
    ("escape", [["esc"]], 27),
    ("F1", [["f1"]], 0),  # ESC [ [ A on the Linux console
    ("shift alone then a", [["shift"], ["a"]], 97),
    ("ctrl+c", [["ctrl", "c"]], 3),
]

# (keyboard mode set before the wait, display mode, keyboard mode during the wait).
TEXT_MODES = [
    ("raw", "unicode"),
    ("mediumraw", "unicode"),
    ("off", "unicode"),
    ("xlate", "xlate"),
    ("unicode", "unicode"),
]

# With the console in graphics mode the keyboard is a display server's, and left alone: a
# gives its scancode or keycode, both 30.
GRAPHICS_CASES = [("raw", 30), ("mediumraw", 30)]

# Stops during the wait on a raw keyboard, each continued: (the stop signal, the keyboard mode
# and whether the terminal's mode is the one from before, seen while stopped). Its own SIGTSTP
# puts both modes back; a SIGSTOP leaves the wait's.
STOPS = {"TSTP": ("raw", "same"), "STOP": ("unicode", "changed")}
STOP_CASES = [["TSTP"], ["STOP"], ["TSTP", "STOP", "TSTP"]]


def skip(reason):
    print(f"linux_console_test skipped: {reason}")
    sys.exit(0)


def find_kernel(kernel_dir):
    directory = os.environ.get("PYRAMID_LINUX_KERNEL") or kernel_dir
    kernels = sorted(glob.glob(os.path.join(directory, "boot", "vmlinuz-*")))
    if not kernels:
        skip(f"no Debian kernel in {directory} (.ci/linux-console {directory} puts it there)")
    return kernels[-1]


def make_initramfs(program, agent, work_dir):
    root = os.path.join(work_dir, "root")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    shutil.copy(agent, os.path.join(root, "init"))
    shutil.copy(program, os.path.join(root, "pyramid"))
    image = os.path.join(work_dir, "initramfs.cpio")
    with open(image, "wb") as output:
        subprocess.run(["cpio", "--quiet", "-o", "-H", "newc"], input=b"init\npyramid\n",
                       cwd=root, stdout=output, check=True)
    return image


class Machine:
    """The emulated PC: its serial line read line by line, its keyboard through QMP."""

    def __init__(self, kernel, initramfs, work_dir):
        self.qmp_path = os.path.join(work_dir, "qmp.socket")
        if os.path.exists(self.qmp_path):
            os.unlink(self.qmp_path)
        self.log = []
        self.lines = queue.Queue()
        self.process = subprocess.Popen(
            ["qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-m", "256",
             "-display", "none", "-monitor", "none", "-no-reboot",
             "-chardev", "stdio,id=serial,signal=off", "-serial", "chardev:serial",
             "-qmp", f"unix:{self.qmp_path},server=on,wait=off",
             "-kernel", kernel, "-initrd", initramfs,
             "-append", "console=ttyS0 quiet panic=-1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        threading.Thread(target=self._read_serial, daemon=True).start()
        self.qmp = None

    def _read_serial(self):
        for raw_line in self.process.stdout:
            line = raw_line.decode("utf-8", "replace").strip()
            self.log.append(line)
            if line.startswith("agent "):
                self.lines.put(line[len("agent "):])
        self.lines.put(None)

    def expect(self, prefix, timeout):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"nothing from the agent in {timeout} s") from None
        if line is None or not line.startswith(prefix):
            tail = "\n".join(self.log[-30:])
            raise AssertionError(f"expected '{prefix}' from the agent, got {line!r}; serial:\n{tail}")
        return line[len(prefix):].split()

    def send(self, line):
        try:
            self.process.stdin.write(line.encode() + b"\n")
            self.process.stdin.flush()
        except OSError as error:
            tail = "\n".join(self.log[-30:])
            raise AssertionError(f"the machine is gone ({error}); serial:\n{tail}") from error

    def _qmp_call(self, command, arguments=None):
        message = {"execute": command}
        if arguments is not None:
            message["arguments"] = arguments
        self.qmp.sendall(json.dumps(message).encode() + b"\n")
        while True:
            reply = json.loads(self.qmp_file.readline())
            if "return" in reply:
                return
            if "error" in reply:
                raise AssertionError(f"QMP {command}: {reply['error']}")

    def connect(self):
        deadline = time.monotonic() + 30
        while True:
            try:
                self.qmp = socket.socket(socket.AF_UNIX)
                self.qmp.connect(self.qmp_path)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.qmp_file = self.qmp.makefile("r")
        self.qmp_file.readline()  # the greeting
        self._qmp_call("qmp_capabilities")

    def press(self, keys):
        self._qmp_call("send-key", {"keys": [{"type": "qcode", "data": key} for key in keys]})

    def stop(self):
        if self.process.poll() is None:
            try:
                self.send("end")
                self.process.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    program, agent, kernel_dir, work_dir = sys.argv[1:]
    for tool, package in (("qemu-system-x86_64", "qemu-system-x86"), ("cpio", "cpio")):
        if shutil.which(tool) is None:
            skip(f"needs {tool} (Debian package {package})")
    kernel = find_kernel(kernel_dir)
    os.makedirs(work_dir, exist_ok=True)
    initramfs = make_initramfs(program, agent, work_dir)

    cases = [(mode, "text", during, [], name, presses, code)
             for mode, during in TEXT_MODES for name, presses, code in KEYS]
    cases += [(mode, "graphics", mode, [], "a", [["a"]], code) for mode, code in GRAPHICS_CASES]
    cases += [("raw", "text", "unicode", stops, "a", [["a"]], 97) for stops in STOP_CASES]
    started = time.monotonic()
    machine = Machine(kernel, initramfs, work_dir)
    failures = []
    try:
        machine.connect()
        machine.expect("ready", BOOT_TIMEOUT)
        booted = time.monotonic()
        for mode, display, during, stops, name, presses, code in cases:
            label = f"{name} with the keyboard {mode}, the console in {display} mode"
            label += "".join(f", SIG{stop} and SIGCONT" for stop in stops)
            machine.send(f"run {mode} {display}")
            (waiting_mode,) = machine.expect("waiting ", STEP_TIMEOUT)
            for stop in stops:
                machine.send(f"stop {stop}")
                seen = tuple(machine.expect("stopped ", STEP_TIMEOUT))
                if seen != STOPS[stop]:
                    failures.append(f"{label}: stopped by SIG{stop}, keyboard and terminal "
                                    f"{seen}, wanted {STOPS[stop]}")
                machine.send("continue")
                (waiting_mode,) = machine.expect("waiting ", STEP_TIMEOUT)
            for keys in presses:
                machine.press(keys)
                time.sleep(0.2)
            try:
                result = machine.expect("result ", KEY_TIMEOUT)
            except AssertionError:
                machine.send("kill")
                result = machine.expect("result ", STEP_TIMEOUT)
            status, before, seen_during, after, terminal = result
            got = (int(status), waiting_mode, seen_during, after, terminal)
            wanted = (code, during, during, mode, "same")
            print(f"{label}: status {status}, keyboard {before} / {seen_during} / {after}, "
                  f"terminal mode {terminal}")
            if before != mode or got != wanted:
                failures.append(f"{label}: got {got}, wanted {wanted} (before: {before})")
        print(f"boot {booted - started:.1f} s, {len(cases)} cases "
              f"{time.monotonic() - booted:.1f} s")
    finally:
        machine.stop()
    if failures:
        sys.exit("\n".join(["FAILED:"] + failures))


if __name__ == "__main__":
    main()
