#!/usr/bin/env python3
"""Keeps every Python test file of tests/ on the strict main (tests/hostkit/strict_skips.py).

Under the test command a skipped test must fail the run; unittest's own main lets a file
whose program was not built pass as "OK (skipped=N)". Fails when a test file (*_test.py)
calls unittest.main() or does not run strict_skips.main.

Usage: tools/check_strict_main.py [source root]   (default: the folder above tools/)
"""

import os
import re
import sys

PLAIN_MAIN = re.compile(r"\bunittest\.main\s*\(")
STRICT_MAIN = re.compile(r"^\s*from strict_skips import main\s*$", re.MULTILINE)


def problems_of(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    problems = []
    if PLAIN_MAIN.search(text):
        problems.append(f"{path}: calls unittest.main(); use strict_skips.main")
    if not STRICT_MAIN.search(text):
        problems.append(f"{path}: does not run strict_skips.main")
    return problems


def check(root):
    files, problems = [], []
    for folder, _, names in os.walk(os.path.join(root, "tests")):
        for name in sorted(names):
            if name.endswith("_test.py"):
                path = os.path.join(folder, name)
                files.append(path)
                problems += problems_of(path)
    return files, problems


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    files, problems = check(root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check_strict_main: {len(problems)} test file problem(s)", file=sys.stderr)
        return 1
    print(f"check_strict_main: {len(files)} test files on the strict main")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
