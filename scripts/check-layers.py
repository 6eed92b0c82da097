#!/usr/bin/env python3
"""Checks the layering of the libraries under src/ (the rules: README.md, section "Layering").

Every #include of a file under src/, apps/ and bench/ and every target_link_libraries (with
vx_add_tests' LIBS) is read against the level table below. Fails, naming file and line, on:
  - an include or a link from a library to one of a higher level;
  - a cycle of links between our libraries;
  - vendor-style code including or linking any of our C++ libraries;
  - a library folder under src/ that the table does not place.
A library's tests and fuzz targets stand at its level. Programs (apps/, bench/) stand above all.

Usage: check-layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""

import os
import re
import sys

# The levels in building order; a library uses libraries of earlier levels and others of its own
# level without a cycle.
LEVELS = [
    ("foundation", ["PlatformBase", "ESS", "Utils"]),
    ("platform", ["PlatformWinImpl", "UtilsGuarded", "StackWalker", "ApiHook"]),
    ("threads", ["iCore"]),
    ("logging", ["NyLogV2"]),
    ("meta", ["NyMeta"]),
    ("network", ["NyNet", "NyLogV2Udp"]),
    ("protocol", ["VxProtocol", "VoxmereControl", "QtSharedMemTransp"]),
    # UtilsHL's wait loop is a message object over the meta library's smart enums.
    # The crash handler's report names the build and logs; its test tool crashes message threads.
    ("app", ["AppUtils", "KelbryAppSetup", "Brand", "UtilsHL", "CrashReporter", "CrashReporterTestUtils"]),
    ("engine", ["PjShared", "KelbryMedia", "VdiVoxmere", "Pjsua"]),
    ("devices", ["PlatformMedia", "PjsAudioDev", "PjsAudioDevApi"]),
    ("voice", ["PjsAudioDevAec", "PjsAudioDevAgc", "NyDsp", "Opus", "PjOpus"]),
    ("session", ["SessTranspLayer"]),
    ("plug-in", ["VMwareShared", "VdiCommon", "VMwareClient", "VdiCommonPluginBridge", "TestsVdiClient",
                 "VMwareClientTalvine", "VMwareClientTestItems"]),
]
# Vendor-style leaves: C style, they use none of our libraries; any library may use them.
VENDOR = ["pjsub", "pj_sources", "SBACP", "SilkCodec"]
PROGRAM_LEVEL = len(LEVELS)

# Upward uses known and not yet reshaped: reported on every run, not failed. Each should go through
# an interface-only target and a factory that the program passes in.
KNOWN_UPWARD = {
    ("VdiVoxmere", "PlatformMedia"): "the engine uses the device layer's records, volume and gain corrector",
    ("VdiVoxmere", "PjsAudioDev"): "the engine pairs the media library's devices with the system's",
    ("PjShared", "NyDsp"): "the engine's ports take the audio chain's frame view and its DTMF detectors",
    ("PjsAudioDevApi", "NyDsp"): "the stream's stage interfaces take the audio chain's frame view",
    ("PjsAudioDev", "NyDsp"): "the stream's call recorder takes the audio chain's frame view",
}

LEVEL_OF = {name: index for index, (_, names) in enumerate(LEVELS) for name in names}
LEVEL_NAME = [name for name, _ in LEVELS] + ["program"]

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_EXT = (".h", ".hpp", ".inc", ".c", ".cc", ".cpp")
SKIP_DIRS = {".git", "build"}


def target_of_folder(relative):
    """The target a folder under src/ names: its path parts joined, each after the first with a capital
    (Platform/WinImpl -> PlatformWinImpl, PjsAudioDev/aec -> PjsAudioDevAec)."""
    parts = relative.split("/")
    return parts[0] + "".join(part[:1].upper() + part[1:] for part in parts[1:])


class Checker:
    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.src = os.path.join(self.root, "src")
        self.errors = []
        self.known = set()
        self.libraries = self.find_libraries()

    def error(self, path, line, message):
        self.errors.append("%s:%d: %s" % (os.path.relpath(path, self.root), line, message))

    def find_libraries(self):
        """Library folders under src/ (relative path -> target): each folder with a CMakeLists.txt
        that is not a tests/, fuzz/ or support folder."""
        libraries = {}
        for folder, dirs, files in os.walk(self.src):
            dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
            relative = os.path.relpath(folder, self.src).replace(os.sep, "/")
            if relative == "." or "CMakeLists.txt" not in files:
                continue
            parts = relative.split("/")
            if any(p in ("tests", "fuzz", "testing", "support") for p in parts):
                continue
            if parts[0] in VENDOR:
                libraries[relative] = parts[0]
                dirs[:] = []
                continue
            libraries[relative] = target_of_folder(relative)
        return libraries

    def library_of(self, relative_path):
        """The library (target) a path under src/ belongs to: its deepest library folder."""
        best = None
        for folder, target in self.libraries.items():
            if relative_path == folder or relative_path.startswith(folder + "/"):
                if best is None or len(folder) > len(best[0]):
                    best = (folder, target)
        return best[1] if best else None

    def level(self, target):
        if target in VENDOR:
            return None
        return LEVEL_OF.get(target)

    def check_placed(self):
        for folder, target in sorted(self.libraries.items()):
            if target not in VENDOR and target not in LEVEL_OF:
                self.error(os.path.join(self.src, folder, "CMakeLists.txt"), 1,
                           "library %s has no level: place it in the table of scripts/check-layers.py" % target)

    # Includes -----------------------------------------------------------------------------------

    def resolve_include(self, including, name):
        """The library an include names, or None for system and third-party headers."""
        local = os.path.normpath(os.path.join(os.path.dirname(including), name))
        if os.path.isfile(local):
            path = local
        else:
            path = os.path.normpath(os.path.join(self.src, name))
            if not os.path.isfile(path):
                return None
        if not path.startswith(self.src + os.sep):
            return None
        return self.library_of(os.path.relpath(path, self.src).replace(os.sep, "/"))

    def check_includes(self):
        for top in ("src", "apps", "bench"):
            base = os.path.join(self.root, top)
            for folder, dirs, files in os.walk(base):
                dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
                for name in sorted(files):
                    if name.endswith(SOURCE_EXT):
                        self.check_file(os.path.join(folder, name), top)

    def check_file(self, path, top):
        if top == "src":
            owner = self.library_of(os.path.relpath(path, self.src).replace(os.sep, "/"))
            if owner is None:
                return
        else:
            owner = None  # programs and benchmarks use every level
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE_RE.match(line)
                if not match:
                    continue
                used = self.resolve_include(path, match.group(1))
                if used is None or owner is None or used == owner:
                    continue
                if owner in VENDOR:
                    # The vendor-style leaves use each other (the media subset's SILK codec), never ours.
                    if used not in VENDOR:
                        self.error(path, number, "vendor-style %s includes %s of %s" % (owner, match.group(1), used))
                    continue
                own, other = self.level(owner), self.level(used)
                if other is not None and own is not None and other > own:
                    if (owner, used) in KNOWN_UPWARD:
                        self.known.add((owner, used))
                        continue
                    self.error(path, number, "%s (%s) includes %s of %s (%s), a higher level" %
                               (owner, LEVEL_NAME[own], match.group(1), used, LEVEL_NAME[other]))

    # Links --------------------------------------------------------------------------------------

    def link_owner(self, target):
        """The library a target stands for: itself, or the library of its tests and helpers."""
        for suffix in ("Tests", "TestSupport", "TestGuard", "TestUtils"):
            if target.endswith(suffix) and target[:-len(suffix)] in LEVEL_OF:
                return target[:-len(suffix)]
        return target

    def check_links(self):
        graph = {}
        where = {}
        for folder, dirs, files in os.walk(self.root):
            dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
            for name in files:
                if name == "CMakeLists.txt" or name.endswith(".cmake"):
                    self.read_links(os.path.join(folder, name), graph, where)
        known = set(LEVEL_OF) | set(VENDOR)
        for user, used_list in sorted(graph.items()):
            owner = self.link_owner(user)
            for used, (path, line) in sorted(used_list.items()):
                used_owner = self.link_owner(used)
                if used_owner not in known or used_owner == owner:
                    continue
                if owner in VENDOR:
                    if used_owner not in VENDOR:
                        self.error(path, line, "vendor-style %s links %s" % (owner, used))
                    continue
                own = self.level(owner)
                other = self.level(used_owner)
                if own is None:
                    own = PROGRAM_LEVEL if owner not in known else None
                if own is not None and other is not None and other > own:
                    if (owner, used_owner) in KNOWN_UPWARD:
                        self.known.add((owner, used_owner))
                        continue
                    self.error(path, line, "%s (%s) links %s (%s), a higher level" %
                               (user, LEVEL_NAME[own], used, LEVEL_NAME[other]))
        self.find_cycles(graph)

    def read_links(self, path, graph, where):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        text_no_comments = re.sub(r"#[^\n]*", lambda m: " " * len(m.group(0)), text)
        for call in re.finditer(r"\b(target_link_libraries|vx_add_tests)\s*\(([^)]*)\)", text_no_comments):
            line = text_no_comments.count("\n", 0, call.start()) + 1
            words = call.group(2).split()
            if not words:
                continue
            if call.group(1) == "vx_add_tests":
                user = words[0] + "Tests"
                used = [words[0]] + (words[words.index("LIBS") + 1:] if "LIBS" in words else [])
            else:
                user = words[0]
                used = words[1:]
            for word in used:
                if word in ("PUBLIC", "PRIVATE", "INTERFACE", "PLAIN") or "$" in word or "::" in word:
                    continue
                graph.setdefault(user, {}).setdefault(word, (path, line))

    def find_cycles(self, graph):
        ours = set(LEVEL_OF) | set(VENDOR)
        edges = {}
        for user, used in graph.items():
            if user in ours:
                edges[user] = sorted(u for u in used if u in ours and u != user)
        state = {}
        stack = []

        def visit(node):
            state[node] = 1
            stack.append(node)
            for nxt in edges.get(node, []):
                if state.get(nxt) == 1:
                    cycle = stack[stack.index(nxt):] + [nxt]
                    path, line = graph[node][nxt]
                    self.error(path, line, "link cycle: %s" % " -> ".join(cycle))
                elif nxt not in state:
                    visit(nxt)
            stack.pop()
            state[node] = 2

        for node in sorted(edges):
            if node not in state:
                visit(node)

    def run(self):
        self.check_placed()
        self.check_includes()
        self.check_links()
        for owner, used in sorted(self.known):
            print("warning: %s uses %s of a higher level (known: %s)" % (owner, used, KNOWN_UPWARD[(owner, used)]))
        for message in self.errors:
            print(message)
        if self.errors:
            print("layering check: %d problem(s)" % len(self.errors))
            return 1
        print("layering check: %d libraries, no upward include or link beyond the known ones, no link cycle" % len(self.libraries))
        return 0


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    return Checker(root).run()


if __name__ == "__main__":
    sys.exit(main())
