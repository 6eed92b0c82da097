#!/usr/bin/env python3
"""Runs test programs while another program holds the engine's UDP ports 8100-8200, as on a machine
where another engine streams: they pass only when they keep to a network namespace of their own.
The holder itself runs in a namespace made for this check, so the machine's ports stay free.

    ports-held-elsewhere.py PROGRAM GTEST_FILTER [PROGRAM GTEST_FILTER ...]

Exit code 77 (skipped) without root, which a network namespace needs."""
import fcntl
import os
import socket
import struct
import subprocess
import sys

SKIPPED = 77
HELD = range(8100, 8201)


def loopback_up():
    siocgifflags, siocsifflags, iff_up, iff_running = 0x8913, 0x8914, 0x1, 0x40
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh22x", b"lo", 0)
        flags = struct.unpack("16sh22x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sh22x", b"lo", flags | iff_up | iff_running))


def hold_ports():
    held = []
    for port in HELD:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("0.0.0.0", port))
        held.append(s)
    return held


def main():
    args = sys.argv[1:]
    if not args or len(args) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    if os.environ.get("VX_PORTS_HELD_INSIDE") != "1":
        if os.geteuid() != 0:
            print("skipped: a network namespace for the port holder needs root")
            return SKIPPED
        env = dict(os.environ, VX_PORTS_HELD_INSIDE="1")
        return subprocess.run(["unshare", "--net", "--", sys.executable, __file__, *args], env=env).returncode

    loopback_up()
    held = hold_ports()
    print(f"holding UDP {HELD.start}-{HELD.stop - 1}")
    failed = []
    for program, test_filter in zip(args[0::2], args[1::2]):
        name = f"{os.path.basename(program)} --gtest_filter={test_filter}"
        run = subprocess.run([program, f"--gtest_filter={test_filter}"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        print(run.stdout)
        # A program that skipped its tests proved nothing.
        if run.returncode != 0 or "[  SKIPPED ]" in run.stdout or "[  PASSED  ] 0 tests" in run.stdout:
            failed.append(f"{name} (exit code {run.returncode})")
    for s in held:
        s.close()
    for name in failed:
        print(f"failed while the ports were held: {name}")
    print(f"{len(args) // 2 - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
