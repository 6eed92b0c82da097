#!/usr/bin/env python3
"""A stand-in controller for the demo: listens on loopback, starts the engine with its address,
sends one control request, then the disconnect command, and reports what happened. The exit code is
not 0 when the engine does not connect, introduce itself or end with exit code 0."""
import socket
import struct
import subprocess
import sys
import time
import zlib


def packet(cmd, payload):
    # isRequest, quiet, cmd, contextToDispatch, contextToReply, ver; then size and CRC of those 18 bytes.
    head = struct.pack(">BBiiii", 1, 0, cmd, 0, 0, 1)
    return head + struct.pack(">II", len(payload), zlib.crc32(head)) + payload


def read_packet(conn):
    """One control packet: its header (18 bytes), its payload's size and CRC, then the payload."""
    def exactly(n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                raise EOFError("the engine closed the connection")
            data += chunk
        return data
    head = exactly(26)
    is_request, _, cmd = struct.unpack(">BBi", head[:6])
    size = struct.unpack(">I", head[18:22])[0]
    return is_request, cmd, exactly(size)


def main():
    engine, cwd = sys.argv[1], sys.argv[2]
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    args = [engine, "VMware", str(subprocess.os.getpid()), f"127.0.0.1:{port}"]
    print("$ Voxmere " + " ".join(args[1:]))
    child = subprocess.Popen(args, cwd=cwd)
    try:
        return control(server, child)
    except (OSError, EOFError, subprocess.TimeoutExpired) as error:
        print(f"controller: {error}")
        return 1
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


def control(server, child):
    server.settimeout(30)
    conn, peer = server.accept()
    conn.settimeout(30)
    print(f"controller: the engine connected from {peer[0]}:{peer[1]}")
    # The engine takes requests once it has introduced itself: its client information (reply 1).
    while True:
        is_request, cmd, _ = read_packet(conn)
        if not is_request and cmd == 1:
            break
    print("controller: the engine sent its client information")
    # Request 2 (global microphone state): muted = true, level tracking = false (bool fields: 00 01, 00 00).
    conn.sendall(packet(2, bytes([0x00, 0x01, 0x00, 0x00])))
    print("controller: sent the global state request (muted)")
    time.sleep(1)
    conn.sendall(b"TcpTranspCmd Disc")
    print("controller: sent \"TcpTranspCmd Disc\"")
    started = time.monotonic()
    rc = child.wait(timeout=60)
    print(f"controller: the engine ended after {time.monotonic() - started:.1f} s with exit code {rc}")
    conn.close()
    if rc != 0:
        print("controller: the engine should end with exit code 0 after the disconnect")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
