#!/usr/bin/env python3
"""Checks that README.md keeps up with the tree: its Layout names every folder of src/ and apps/,
every path it names exists, the plug-in's row names every symbol the plug-in exports, every
configuration key it names is one the programs read, and its settings table lists exactly the
environment variables that the programs, the tests' skip messages and the scripts read. Prints what
differs and exits 1; exits 0 when all holds.
Usage: check-readme.py [source folder]"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
readme = (root / "README.md").read_text()
problems = []


def section(title):
    match = re.search(r"^## " + re.escape(title) + r"[^\n]*\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
    if not match:
        problems.append(f"README.md has no section \"{title}\"")
        return ""
    return match.group(1)


def first_cells(text):
    return [line.split("|")[1] for line in text.splitlines() if line.startswith("| ") and not line.startswith("|--")]


# Every folder of src/ and apps/ has a row of the Layout (a row naming a folder inside it counts).
layout = section("Layout")
named = set()
for cell in first_cells(layout):
    named.update(re.findall(r"`([^`]+)`", cell))
for top in ("src", "apps"):
    for folder in sorted(p for p in (root / top).iterdir() if p.is_dir()):
        path = f"{top}/{folder.name}"
        if not any(n == path or n.startswith(path + "/") for n in named):
            problems.append(f"the Layout has no row for {path}")

# Every path the README names exists (names with placeholders are patterns, not paths).
for path in sorted(set(re.findall(r"`((?:src|apps|scripts|cmake|bench|\.ci)/[^`\s]*)`", readme))):
    if "<" in path or "*" in path:
        continue
    if not (root / path.rstrip("/")).exists():
        problems.append(f"README.md names {path}, which does not exist")

# The plug-in's row names every symbol its version script exports.
exports = (root / "apps/Corvane/exports.map").read_text()
symbols = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", re.search(r"global:(.*?);\s*local:", exports, re.S).group(1))
corvane_rows = [line for line in layout.splitlines() if "`apps/Corvane`" in line]
for symbol in symbols:
    if not any(f"`{symbol}`" in row for row in corvane_rows):
        problems.append(f"the Layout's row of apps/Corvane does not name the exported symbol {symbol}")

# The environment variables read: by the programs and test helpers (getenv, or the positive-number
# reader Utils::PositiveEnvInt), by the scripts
# (${NAME:-...} defaults), by the build ($ENV{NAME}), and those a skipped test tells the user to set.
variable = r"((?:VX|PJSUB)_[A-Z0-9_]+)"
read = {}
for path in sorted(list((root / "src").rglob("*")) + list((root / "apps").rglob("*")) + list((root / "bench").rglob("*"))):
    if path.suffix not in (".c", ".cpp", ".h") or not path.is_file():
        continue
    text = path.read_text(errors="replace")
    for name in re.findall(r"(?:getenv|PositiveEnvInt)\(\s*\"" + variable + "\"", text):
        read.setdefault(name, path.relative_to(root))
    for name in re.findall(r"GTEST_SKIP\(\)[^;]*\"[^\"]*\bset " + variable, text):
        read.setdefault(name, path.relative_to(root))
for path in sorted((root / "scripts").glob("*.sh")):
    text = path.read_text()
    for name in re.findall(r"\$\{" + variable + r":?[-=]", text):
        read.setdefault(name, path.relative_to(root))
# And those the build reads when it is configured.
for path in sorted(list(root.glob("CMakeLists.txt")) + list((root / "cmake").glob("*.cmake")) +
                   [p for top in ("src", "apps", "bench") for p in (root / top).rglob("CMakeLists.txt")]):
    for name in re.findall(r"\$ENV\{" + variable + r"\}", path.read_text()):
        read.setdefault(name, path.relative_to(root))

# What the tree hands only to its own children: a test that runs itself again in a network
# namespace of its own, and the road tests to their engine stand-in (VX_STANDIN_*).
for name in list(read):
    if name == "PJSUB_LOOPBACK_ONLY_NETNS" or name.startswith("VX_STANDIN_"):
        del read[name]

# Every key of "config.ini" the README names in double quotes ("AecType", "FullCrashDump=1") is one
# the programs read: declared with the options (member "m_aecType" is key "AecType") or read raw.
keys = set()
options = (root / "src/AppUtils/AppConfigOptions.inc").read_text()
for member in re.findall(r"^VX_CFG_OPTION\([^,]+,\s*m_(\w+)", options, re.M):
    keys.add(member[0].upper() + member[1:])
for path in sorted(list((root / "src").rglob("*.cpp")) + list((root / "apps").rglob("*.cpp"))):
    if "tests" not in path.parts:
        keys.update(re.findall(r"GetRaw\(\s*\"(\w+)\"", path.read_text(errors="replace")))
for key in sorted(set(re.findall(r"\"([A-Z][A-Za-z0-9_]*)(?:=[^\"]*)?\"", readme))):
    if key not in keys:
        problems.append(f"README.md names the configuration key \"{key}\", which no program reads")

settings = section("Settings")
listed = set()
for cell in first_cells(settings):
    listed.update(re.findall(r"`" + variable + "`", cell))
for name, where in sorted(read.items()):
    if name not in listed:
        problems.append(f"the settings table lacks {name} (read in {where})")
for name in sorted(listed - set(read)):
    problems.append(f"the settings table lists {name}, which nothing reads")

for problem in problems:
    print("check-readme:", problem)
sys.exit(1 if problems else 0)
