#!/usr/bin/env python3
"""The decoders' mutation check: plants single-token faults, one at a time, in the decoders'
sources and runs the decoder tests (key_decoders_test) against each. A fault that every case
passes shows a behaviour that no case pins, or a rule that no input can tell from a wrong one.

The faults: a relation turned into its neighbour (< and <=, > and >=, == and !=), && and ||
swapped, true and false swapped, + and - swapped (+= and -= too), and an integer literal n made
n + 1. Comments, strings, character literals and preprocessor lines are left alone.

Each fault is built in a copy of the working tree of its own (build/mutation/worker-N), so the
tree itself is never touched. A fault that does not build counts as caught, by the compiler.

The survivors that no input can tell, and that the code can't be made to refuse, are listed in
mutation_survivors.txt beside this script, each with its reason; this check prints them with
their reasons and fails on any other survivor, or on an entry that no longer matches a survivor.

Usage, from the top of the tree: tests/mutation_check.py [--jobs N] [FILE ...]
"""

import argparse
import bisect
import concurrent.futures
import filecmp
import os
import queue
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SURVIVORS_FILE = os.path.join(ROOT, "tests", "mutation_survivors.txt")
FILES = [
    "console/terminal_grammar.cpp",
    "console/terminal_meaning.cpp",
    "console/terminal_reader.cpp",
    "console/windows_keys.cpp",
]
TEST_TARGET = "key_decoders_test"
# A fault that lets the decoder read or write past a buffer shows in no answer; the sanitizers
# make it one that a case catches.
SANITIZERS = "-fsanitize=address,undefined -fno-sanitize-recover=all"
BUILD_TIMEOUT_S = 300
# The tests run in milliseconds; a fault that makes a loop endless is caught by this, with room
# for a loaded machine.
TEST_TIMEOUT_S = 10

OPERATOR_FAULTS = {
    "<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "==",
    "&&": "||", "||": "&&", "+": "-", "-": "+", "+=": "-=", "-=": "+=",
}
WORD_FAULTS = {"true": "false", "false": "true"}
# Longest first, so that <<, ->, ++ and the like are read whole and never planted in.
OPERATOR = re.compile(r"<<=|>>=|->\*?|<=>|<<|>>|<=|>=|==|!=|&&|\|\||\+\+|--|\+=|-=|[<>+\-]")
# An integer literal without its suffix, which stays as it is.
INTEGER = re.compile(r"(?:0[xX][0-9a-fA-F]+|[0-9]+)(?=[uUlL]*(?![.\w]))")
WORD = re.compile(r"[A-Za-z_]\w*")


@dataclass
class Fault:
    path: str
    offset: int
    line: int
    original: str
    replacement: str
    occurrence: int  # among the faults with this original and replacement on its line
    source_line: str

    def describe(self):
        return f"{self.path}:{self.line}: '{self.original}' -> '{self.replacement}'"

    def key(self):
        return (self.path, self.source_line, self.original, self.replacement, self.occurrence)


def plus_one(literal):
    """The literal n + 1, written as n was: hex stays hex, with its case and at least its width."""
    if literal[:2] in ("0x", "0X"):
        digits = literal[2:]
        value = format(int(digits, 16) + 1, "x").zfill(len(digits))
        return literal[:2] + (value.upper() if digits.isupper() else value)
    return str(int(literal) + 1)


# The kinds of token, tried in turn at each place, each with the fault it takes (None: none).
TOKENS = [(WORD, WORD_FAULTS.get), (INTEGER, plus_one), (OPERATOR, OPERATOR_FAULTS.get)]


def code_spans(text):
    """Yields (start, end) of the text outside comments, strings, character literals and
    preprocessor lines."""
    position = 0
    start = 0
    length = len(text)
    at_line_start = True
    while position < length:
        char = text[position]
        if at_line_start and char == "#":
            yield start, position
            while position < length and (text[position] != "\n" or text[position - 1] == "\\"):
                position += 1
            start = position
            continue
        if char == "\n":
            at_line_start = True
            position += 1
            continue
        if not char.isspace():
            at_line_start = False
        if text.startswith("//", position):
            yield start, position
            position = text.find("\n", position)
            position = length if position < 0 else position
            start = position
        elif text.startswith("/*", position):
            yield start, position
            position = text.find("*/", position) + 2
            start = position
        elif char in "\"'":
            yield start, position
            position += 1
            while text[position] != char:
                position += 2 if text[position] == "\\" else 1
            position += 1
            start = position
        else:
            position += 1
    yield start, length


def faults_in(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as source:
        text = source.read()
    line_starts = [0] + [index + 1 for index, char in enumerate(text) if char == "\n"]
    found = []
    for start, end in code_spans(text):
        position = start
        while position < end:
            for kind, fault_of in TOKENS:
                token = kind.match(text, position)
                if token:
                    break
            else:
                position += 1
                continue
            replacement = fault_of(token.group())
            if replacement:
                found.append((position, token.group(), replacement))
            position = token.end()
    faults = []
    seen = {}
    for offset, original, replacement in found:
        line = bisect.bisect_right(line_starts, offset) - 1
        line_end = text.find("\n", offset)
        source_line = text[line_starts[line]:line_end if line_end >= 0 else len(text)].strip()
        counted = (line, original, replacement)
        seen[counted] = seen.get(counted, 0) + 1
        faults.append(Fault(path, offset, line + 1, original, replacement, seen[counted],
                            source_line))
    return text, faults


def read_survivors_file():
    """The explained survivors: lines of 'file | source line | original -> replacement [#k] |
    reason'; #k picks the k-th such fault on that line where there is more than one."""
    explained = {}
    with open(SURVIVORS_FILE, encoding="utf-8") as listing:
        for number, line in enumerate(listing, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = [field.strip() for field in line.rstrip("\n").split(" | ")]
            change = re.fullmatch(r"(\S+) -> (\S+)(?: #(\d+))?", fields[2]) if len(fields) == 4 else None
            if not change:
                sys.exit(f"{SURVIVORS_FILE}:{number}: expected 'file | line | a -> b [#k] | reason'")
            key = (fields[0], fields[1], change.group(1), change.group(2), int(change.group(3) or 1))
            explained[key] = fields[3]
    return explained


def prepare_worker(directory, jobs_per_build):
    """A copy of the working tree, configured and built once without a fault."""
    source = os.path.join(directory, "source")
    build = os.path.join(directory, "build")
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           cwd=ROOT, check=True, capture_output=True).stdout.split(b"\0")
    # A copy left by an earlier run is brought up to date, each file written anew (so newer than
    # what was built from it) where it differs. The planted files are always written: the last
    # fault of the earlier run was taken out after its build, so its objects still hold it.
    for name in filter(None, (entry.decode() for entry in files)):
        original = os.path.join(ROOT, name)
        if not os.path.isfile(original):
            continue  # deleted in the working tree
        copy = os.path.join(source, name)
        if name in FILES or not os.path.isfile(copy) or not filecmp.cmp(original, copy, False):
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copyfile(original, copy)
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DPYRAMID_HARDENING=OFF", "-DPYRAMID_WARNINGS_AS_ERRORS=OFF",
                    f"-DCMAKE_CXX_FLAGS=-w {SANITIZERS}", f"-DCMAKE_EXE_LINKER_FLAGS={SANITIZERS}"],
                   check=True, capture_output=True)
    if build_and_test(build, jobs_per_build) != "passed":
        sys.exit(f"{TEST_TARGET} does not pass without a fault: fix the tree first")
    return source, build


def build_and_test(build, jobs):
    try:
        built = subprocess.run(["cmake", "--build", build, "--target", TEST_TARGET, "-j", str(jobs)],
                               capture_output=True, timeout=BUILD_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return "not built"
    if built.returncode != 0:
        return "not built"
    try:
        ran = subprocess.run([os.path.join(build, "tests", TEST_TARGET), "--gtest_brief=1"],
                             capture_output=True, timeout=TEST_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return "caught"
    return "passed" if ran.returncode == 0 else "caught"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="*", default=FILES, help="sources to plant faults in")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(), help="faults tried at once")
    arguments = parser.parse_args()
    for path in arguments.files:
        if path not in FILES:
            sys.exit(f"{path}: not one of {', '.join(FILES)}")

    texts = {}
    faults = []
    for path in arguments.files:
        texts[path], found = faults_in(path)
        faults += found
    explained = read_survivors_file()

    jobs = max(1, min(arguments.jobs, len(faults)))
    workers = queue.Queue()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        directories = [os.path.join(ROOT, "build", "mutation", f"worker-{n}") for n in range(jobs)]
        for prepared in pool.map(lambda d: prepare_worker(d, 2), directories):
            workers.put(prepared)

        def attempt(fault):
            source, build = workers.get()
            target = os.path.join(source, fault.path)
            text = texts[fault.path]
            try:
                with open(target, "w", encoding="utf-8") as planted:
                    planted.write(text[:fault.offset] + fault.replacement
                                  + text[fault.offset + len(fault.original):])
                return build_and_test(build, 1)
            finally:
                with open(target, "w", encoding="utf-8") as restored:
                    restored.write(text)
                workers.put((source, build))

        outcomes = list(pool.map(attempt, faults))

    failed = False
    matched = set()
    print("Faults that no case catches, and why:")
    for fault, outcome in zip(faults, outcomes):
        if outcome != "passed":
            continue
        reason = explained.get(fault.key())
        if reason:
            matched.add(fault.key())
            print(f"  {fault.describe()}  {fault.source_line}\n      explained: {reason}")
        else:
            failed = True
            print(f"  {fault.describe()}  {fault.source_line}\n      UNEXPLAINED: no case catches it")
    for key, reason in explained.items():
        if key[0] in arguments.files and key not in matched:
            failed = True
            print(f"  {key[0]}: '{key[2]}' -> '{key[3]}' #{key[4]} in '{key[1]}': listed in "
                  f"{os.path.basename(SURVIVORS_FILE)}, but no longer a fault that survives")
    print()
    for path in arguments.files:
        mine = [outcome for fault, outcome in zip(faults, outcomes) if fault.path == path]
        survived = [fault for fault, outcome in zip(faults, outcomes)
                    if fault.path == path and outcome == "passed"]
        told = sum(1 for fault in survived if fault.key() in explained)
        print(f"{path}: {len(mine)} faults, {mine.count('caught')} caught by the tests, "
              f"{mine.count('not built')} by the compiler, {len(survived)} survive "
              f"({told} explained, {len(survived) - told} unexplained)")
    total_survived = outcomes.count("passed")
    print(f"all: {len(faults)} faults, {total_survived} survive")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
