#!/usr/bin/env python3
"""Whether this machine runs 32-bit x86 (i386) Linux programs, and a command run with them
emulated by qemu-user where it can't.

  i386_emulation.py check            says how i386 programs run here: natively, through the
                                     emulator of a binfmt_misc entry, or not at all (exit 1)
  i386_emulation.py run command...   runs the command where i386 programs run

Wine's 32-bit loader is an i386 program, so the Windows tests need them. A kernel built without
IA-32 emulation (or with it off) runs 64-bit programs only; there, `run` registers qemu-i386 in
binfmt_misc for the time of the command (binfmt_misc mounted first where it is not) and removes it
however the command ends, leaving binfmt_misc as it found it. That needs root and qemu-user 10 or
later: Debian 12's qemu 7.2 can't run wine. With PYRAMID_EMULATE_I386=1 it emulates them where the
machine could run them itself too, so that the emulated route can be checked there; the Windows
tests then fail unless they do run emulated. Under sudo the command runs as the user who called
sudo. Runs at the same time share the emulation: the last to end removes the entry.

The Windows tests' launcher (wine_on_terminal.py) holds the emulation itself for the time of its
test where it is needed and it runs as root, so that the Windows workflow passes as it stands on
a machine that runs no 32-bit programs; `run` is the route for a user who is not root (with
sudo), and for the whole workflow at once.
"""
import contextlib
import errno
import fcntl
import os
import pwd
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

BINFMT_MISC = "/proc/sys/fs/binfmt_misc"
ENTRY_NAME = "pyramid-i386"
LOCK_PATH = "/run/lock/pyramid-i386-emulation.lock"
USERS_LOCK_PATH = "/run/lock/pyramid-i386-emulation.users"
MARK_PATH = "/run/lock/pyramid-i386-emulation.registered"
EMULATION_SWITCH = "PYRAMID_EMULATE_I386"
OLDEST_QEMU = 10

# The entry matches the ELF header of every i386 program, executable or position-independent:
# 32-bit, little-endian, ELF version 1, any System V ABI version, type 2 or 3, machine 3.
I386_MAGIC = b"\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00"
I386_MASK = b"\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"

PROBE_EXIT_STATUS = 42


def probe_program():
    """The smallest static i386 program: one loaded segment whose code is exit(42)."""
    base = 0x08048000
    header_size, program_header_size = 52, 32
    code = (b"\xb8\x01\x00\x00\x00"  # mov eax, 1 (exit)
            + b"\xbb" + struct.pack("<I", PROBE_EXIT_STATUS)  # mov ebx, 42
            + b"\xcd\x80")  # int 0x80
    size = header_size + program_header_size + len(code)
    elf_header = struct.pack("<16sHHIIIIIHHHHHH", b"\x7fELF\x01\x01\x01", 2, 3, 1,
                             base + header_size + program_header_size, header_size, 0, 0,
                             header_size, program_header_size, 1, 0, 0, 0)
    load_segment = struct.pack("<IIIIIIII", 1, 0, base, base, size, size, 5, 0x1000)
    return elf_header + load_segment + code


def runs_i386_programs():
    """Whether an i386 program runs here, as the kernel (and binfmt_misc) would run any: asked by
    running one."""
    with tempfile.TemporaryDirectory(prefix="i386-probe.") as directory:
        path = os.path.join(directory, "probe")
        with open(path, "wb") as program:
            program.write(probe_program())
        os.chmod(path, 0o755)
        try:
            return subprocess.run([path], check=False).returncode == PROBE_EXIT_STATUS
        except OSError as error:
            if error.errno == errno.ENOEXEC:
                return False
            raise SystemExit(f"can't tell whether i386 programs run here: running {path}: "
                             f"{error.strerror} (is {directory} on a noexec file system?)")


def i386_emulator():
    """The interpreter of an enabled binfmt_misc entry that takes i386 programs, with the entry's
    name, as "qemu (binfmt_misc entry name)", this script's own entry first; None where there is
    none (binfmt_misc not mounted, or off)."""
    try:
        with open(os.path.join(BINFMT_MISC, "status")) as status:
            if status.read().strip() != "enabled":
                return None
        names = sorted(os.listdir(BINFMT_MISC), key=lambda name: name != ENTRY_NAME)
    except OSError:
        return None
    for name in names:
        if name in ("status", "register"):
            continue
        try:
            with open(os.path.join(BINFMT_MISC, name)) as entry:
                lines = entry.read().splitlines()
        except OSError:
            continue
        fields = dict(line.split(" ", 1) for line in lines[1:] if " " in line)
        if lines[:1] == ["enabled"] and "magic" in fields and matches_i386(fields):
            return f"{fields.get('interpreter', '?')} (binfmt_misc entry {name})"
    return None


def matches_i386(fields):
    """Whether an entry's magic, under its mask, matches the header of an i386 program."""
    offset = int(fields.get("offset", "0"))
    magic = bytes.fromhex(fields["magic"])
    mask = bytes.fromhex(fields["mask"]) if "mask" in fields else b"\xff" * len(magic)
    header = I386_MAGIC[offset:offset + len(magic)]
    return len(header) == len(magic) and all(
        (byte ^ wanted) & care == 0 for byte, wanted, care in zip(header, magic, mask))


def route():
    """How i386 programs run here: "natively", "under <emulator> (binfmt_misc entry <name>)", or
    None where they don't."""
    if not runs_i386_programs():
        return None
    emulator = i386_emulator()
    return f"under {emulator}" if emulator else "natively"


def emulation_forced():
    return os.environ.get(EMULATION_SWITCH) == "1"


def cannot_run_message():
    return ("this machine runs no 32-bit x86 programs (its kernel runs 64-bit programs only), "
            "and no emulator for them is registered in binfmt_misc: run the Windows tests as "
            "root, or through sudo tests/i386_emulation.py run, with qemu-user 10 or later and "
            "wine64 installed (doc/development.md, \"Where the machine runs no 32-bit programs\")")


def find_qemu():
    for name in ("qemu-i386", "qemu-i386-static"):
        path = shutil.which(name)
        if not path:
            continue
        version = subprocess.run([path, "--version"], capture_output=True, text=True,
                                 check=False).stdout.split()
        # "qemu-i386 version 10.0.2 (Debian 1:10.0.2+ds-2+deb13u1~bpo12+1)"
        if len(version) >= 3 and version[2].split(".")[0].isdigit():
            if int(version[2].split(".")[0]) >= OLDEST_QEMU:
                return os.path.realpath(path)
            print(f"i386_emulation: {path} is qemu {version[2]}, which can't run wine",
                  file=sys.stderr)
    raise SystemExit(f"emulating i386 programs needs qemu-i386 of qemu-user {OLDEST_QEMU} or "
                     "later (Debian 12: qemu-user from bookworm-backports; 13 and unstable: "
                     "qemu-user)")


@contextlib.contextmanager
def emulated():
    """i386 programs emulated for the time of the block. The first of the runs that hold the
    emulation at once (tests in parallel, a test under a wrapped workflow) registers the entry,
    mounting binfmt_misc first where it is not, and the last removes it, unmounting what the first
    mounted, however each ends: binfmt_misc is left as it was found. Each run holds the lock
    USERS_LOCK_PATH shared; the entry is set up and taken down under LOCK_PATH, where a run that
    gets USERS_LOCK_PATH alone knows it is the last. What the first run did is written in
    MARK_PATH, so that an entry of the same name that no run of this script registered is left
    alone, and one left by a run that was killed is removed by the next run's last."""
    qemu = find_qemu()
    os.makedirs(os.path.dirname(LOCK_PATH), exist_ok=True)
    with lock_file(LOCK_PATH) as setup, lock_file(USERS_LOCK_PATH) as users:
        fcntl.flock(setup, fcntl.LOCK_EX)
        entry = os.path.join(BINFMT_MISC, ENTRY_NAME)
        if not os.path.exists(entry):
            mounted = not os.path.exists(os.path.join(BINFMT_MISC, "register"))
            if mounted and subprocess.run(["mount", "-t", "binfmt_misc", "binfmt_misc",
                                           BINFMT_MISC], check=False).returncode != 0:
                raise SystemExit(f"i386_emulation: binfmt_misc could not be mounted on "
                                 f"{BINFMT_MISC}")
            with open(MARK_PATH, "w") as mark:
                mark.write("mounted\n" if mounted else "")
            # F: the kernel opens the emulator now, so it is found from any root and namespace.
            line = ":{}:M::{}:{}:{}:F".format(ENTRY_NAME, escaped(I386_MAGIC),
                                              escaped(I386_MASK), qemu)
            try:
                with open(os.path.join(BINFMT_MISC, "register"), "w") as register:
                    register.write(line)
            except OSError:
                take_down()
                raise
        elif not os.path.exists(MARK_PATH):
            print(f"i386_emulation: {ENTRY_NAME} is registered already, not by this script; "
                  f"left as found", file=sys.stderr)
        fcntl.flock(users, fcntl.LOCK_SH)
        fcntl.flock(setup, fcntl.LOCK_UN)
        try:
            # A termination ends the block as an exit would, so that the entry is removed.
            for signal_number in (signal.SIGTERM, signal.SIGHUP):
                signal.signal(signal_number, lambda number, _frame: sys.exit(128 + number))
            yield
        finally:
            fcntl.flock(users, fcntl.LOCK_UN)
            fcntl.flock(setup, fcntl.LOCK_EX)
            try:
                fcntl.flock(users, fcntl.LOCK_EX | fcntl.LOCK_NB)
                take_down()
            except BlockingIOError:
                pass  # another run holds it still


def take_down():
    """Removes the entry and unmounts binfmt_misc, where this script's runs did either."""
    try:
        with open(MARK_PATH) as mark:
            mounted = mark.read() == "mounted\n"
    except FileNotFoundError:
        return
    entry = os.path.join(BINFMT_MISC, ENTRY_NAME)
    if os.path.exists(entry):
        with open(entry, "w") as removal:
            removal.write("-1")
    if mounted:
        subprocess.run(["umount", BINFMT_MISC], check=True)
    os.remove(MARK_PATH)


def lock_file(path):
    """A file to take a lock on, opened read-only, so that a user who is not root can take it on
    root's file."""
    return open(os.open(path, os.O_RDONLY | os.O_CREAT, 0o644))


def escaped(data):
    return "".join(f"\\x{byte:02x}" for byte in data)


def as_calling_user():
    """Under sudo, the user who called it, so that the build stays theirs; else nobody."""
    name = os.environ.get("SUDO_USER")
    if os.geteuid() != 0 or not name or name == "root":
        return {}
    user = pwd.getpwnam(name)
    os.environ.update(HOME=user.pw_dir, USER=name, LOGNAME=name)
    return dict(user=user.pw_uid, group=user.pw_gid,
                extra_groups=os.getgrouplist(name, user.pw_gid))


def run_command(command):
    """Runs the command to its end; a signal that ends this script is passed on to it first, so
    that the entry is removed only after the command."""
    children = []

    def pass_on(signal_number, _frame):
        for child in children:
            child.send_signal(signal_number)

    for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signal_number, pass_on)
    try:
        children.append(subprocess.Popen(command, **as_calling_user()))
    except OSError as error:
        raise SystemExit(f"i386_emulation: {command[0]}: {error.strerror}") from error
    status = children[0].wait()
    return status if status >= 0 else 128 - status


def run(command):
    if not emulation_forced() and runs_i386_programs():
        return run_command(command)
    if os.geteuid() != 0:
        raise SystemExit("emulating i386 programs registers qemu-i386 in binfmt_misc, "
                         "which needs root: run this with sudo")
    with emulated():
        found = route()
        if found is None or found == "natively":
            raise SystemExit("i386 programs don't run under the registered qemu-i386")
        print(f"i386_emulation: i386 programs run {found} for the time of the command",
              file=sys.stderr)
        return run_command(command)


def main():
    arguments = sys.argv[1:]
    if arguments == ["check"]:
        found = route()
        print(f"i386 programs run here {found}" if found else cannot_run_message())
        sys.exit(0 if found else 1)
    if len(arguments) >= 2 and arguments[0] == "run":
        sys.exit(run(arguments[1:]))
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
