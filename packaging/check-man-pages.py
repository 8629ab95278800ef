#!/usr/bin/env python3
"""Checks that a man page and the program's --help name the same options.

    check-man-pages.py PROGRAM MANPAGE

The options of --help are every "--word" and "/WORD" in its text; the man page must describe
each in its OPTIONS section (a .TP entry) and name the same ones in its SYNOPSIS, and describe
no option that --help does not know.
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w/-])(--[a-z][a-z-]*|/[A-Z]+)(?![\w/])")


def help_options(program):
    run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30)
    if run.returncode != 0:
        sys.exit(f"{program} --help ended with {run.returncode}: {run.stderr}")
    return set(OPTION.findall(run.stdout))


def roff_text(line):
    """The text of one roff line: requests and font escapes dropped, \\- read as -."""
    line = re.sub(r"^\.[A-Z]+\s*", "", line)
    line = line.replace("\\-", "-")
    line = re.sub(r"\\f[BIRP]", "", line)
    return line.replace('"', " ")


def man_options(page):
    sections, section = {}, None
    lines = open(page, encoding="utf-8").read().splitlines()
    described = set()
    for i, line in enumerate(lines):
        if line.startswith(".SH "):
            section = line[4:].strip().strip('"')
            continue
        if section == "SYNOPSIS":
            sections.setdefault(section, set()).update(OPTION.findall(roff_text(line)))
        if section == "OPTIONS" and line == ".TP" and i + 1 < len(lines):
            found = OPTION.findall(roff_text(lines[i + 1]))
            if not found:
                sys.exit(f"{page}: the entry after line {i + 1} names no option")
            described.add(found[0])
    return sections.get("SYNOPSIS", set()), described


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, page = sys.argv[1:]
    helped = help_options(program)
    synopsis, described = man_options(page)
    problems = []
    for name, found in (("OPTIONS", described), ("SYNOPSIS", synopsis)):
        if missing := sorted(helped - found):
            problems.append(f"{page}: {name} lacks {' '.join(missing)}, which --help names")
        if extra := sorted(found - helped):
            problems.append(f"{page}: {name} names {' '.join(extra)}, which --help does not")
    if not helped:
        problems.append(f"{program} --help names no option")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{page} and {program} --help agree: {' '.join(sorted(helped))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
