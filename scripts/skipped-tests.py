#!/usr/bin/env python3
"""Names the tests that a ctest run skipped, from its JUnit report (ctest --output-junit): each
GoogleTest case that printed "[  SKIPPED ]", and each ctest test that did not run for another
reason (a skip return code, a skip pattern without such a case). Prints "<count> skipped: <names>",
or nothing when none skipped.

    skipped-tests.py REPORT.xml"""
import re
import sys
import xml.etree.ElementTree as ET

# gtest's line for a case as it ends, with its time; its closing list repeats the names without.
CASE = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$", re.MULTILINE)


def skipped(report):
    names = []
    for case in ET.parse(report).getroot().iter("testcase"):
        out = case.findtext("system-out") or ""
        cases = list(dict.fromkeys(CASE.findall(out)))
        if cases:
            names += cases
        elif case.find("skipped") is not None or case.get("status") == "notrun":
            # A disabled test is not a skip of this run.
            if case.get("status") != "disabled":
                names.append(case.get("name"))
    return names


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        names = skipped(sys.argv[1])
    except (OSError, ET.ParseError) as error:
        print(f"no report of skipped tests ({error})")
        return 0
    if names:
        print(f"{len(names)} skipped: {', '.join(names)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
