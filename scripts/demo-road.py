#!/usr/bin/env python3
"""The whole road, told in words: the channel test host loads the plug-in Corvane; the softphone
stand-in on the desktop side opens the channel session; Corvane starts the engine Voxmere, which
connects and introduces itself; the softphone's StreamStartData makes the engine send its microphone
(a tone on the media library's virtual sound devices) as RTP to ffmpeg listening on UDP; the engine
is killed and Corvane starts it again; the host quits and the engine ends. Each step is checked:
the first that fails ends the demo with exit code 1.
Usage: demo-road.py <build folder>"""
import cmath
import json
import math
import os
import pathlib
import queue
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

# The microphone: a 1000 Hz tone at -10 dBFS peak, in bursts of 0.4 s with 0.2 s of silence
# between them, as speech comes in words: a steady tone would be taken for noise.
TONE_HZ = 1000
TONE_DBFS = -10
BURST_S = 0.4
PAUSE_S = 0.2
# How far from the level sent the bursts may arrive (PCMU and the voice stages move it by a dB or two).
LEVEL_TOLERANCE_DB = 3
RECEIVE_S = 3
# Reply command ids of the control protocol.
REPLY_NAMES = {0: "an error", 1: "its client information", 2: "an event", 3: "its device lists",
               4: "the volume of its devices", 5: "the microphone level"}


class Failed(Exception):
    pass


class Road:
    def __init__(self, build, work):
        self.build = pathlib.Path(build)
        self.work = pathlib.Path(work)
        self.started = time.monotonic()
        self.events = queue.Queue()
        self.host = None
        self.receiver = None
        self.engine_pids = []

    def say(self, text):
        print(f"[{time.monotonic() - self.started:5.1f} s] {text}", flush=True)

    def log_text(self):
        path = self.work / "out.txt"
        return path.read_text(errors="replace") if path.exists() else ""

    def wait_log(self, text, count, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.log_text().count(text) >= count:
                return True
            time.sleep(0.1)
        return False

    def wait_event(self, seconds, match):
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                event = self.events.get(timeout=left)
            except queue.Empty:
                return None
            if match(event):
                return event

    def send(self, line):
        self.host.stdin.write(line + "\n")
        self.host.stdin.flush()

    def engines(self):
        """The engines started from the demo's folder, oldest first."""
        found = []
        for proc in pathlib.Path("/proc").iterdir():
            if not proc.name.isdigit():
                continue
            try:
                exe = os.readlink(proc / "exe")
                start = int((proc / "stat").read_text().rsplit(")", 1)[1].split()[19])
            except OSError:
                continue
            if exe == str(self.work / "Voxmere"):
                found.append((start, int(proc.name)))
        return [pid for _, pid in sorted(found)]

    def read_events(self, fd):
        with os.fdopen(fd, "r") as stream:
            for line in stream:
                try:
                    self.events.put(json.loads(line))
                except ValueError:
                    pass

    def introductions(self, seconds):
        """Waits for the engine's client information and tells what its replies said, those that
        follow within a second too."""
        said = set()
        info = None
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if info is not None:
                left = min(left, 1.0)
            event = self.wait_event(left, lambda e: e.get("event") == "reply") if left > 0 else None
            if event is None:
                return info
            # One event may carry several packets.
            for command, payload in packets(bytes.fromhex(event["hex"])):
                if command in said:
                    continue
                said.add(command)
                text = REPLY_NAMES.get(command, f"reply {command}")
                if command == 1:
                    start, end = payload.find(b"{"), payload.rfind(b"}")
                    try:
                        info = json.loads(payload[start:end + 1])
                        text += f" (version {info.get('appVer')})"
                    except ValueError:
                        info = {}
                elif command == 3:
                    names = sorted(set(s for s in printable_runs(payload) if " " in s))
                    text += " (" + ", ".join(f"'{n}'" for n in names) + ")"
                self.say(f"   the softphone received {text}")

    def run(self):
        host = self.build / "bin" / "VcTestHost"
        plugin = self.build / "bin" / "libCorvane.so"
        engine = self.build / "apps" / "Voxmere" / "Voxmere"
        for path in (host, plugin, engine):
            if not path.exists():
                raise Failed(f"{path} is not built")
        if shutil.which("ffmpeg") is None:
            raise Failed("ffmpeg is not installed (scripts/install-deps.sh installs it)")
        shutil.copy(plugin, self.work / "libCorvane.so")
        shutil.copy(engine, self.work / "Voxmere")
        (self.work / "config.ini").write_text("LogToCout=true\nVdiCrashHookEnabled=false\nVX_DelayExit=0\n")
        make_bursts(self.work / "mic.wav")
        self.say(f"the engine's microphone: a {TONE_HZ} Hz tone at {TONE_DBFS} dBFS peak in bursts of {BURST_S} s "
                 f"with {PAUSE_S} s of silence between them")
        self.say("   (as speech comes in words: the noise suppressor would take a steady tone for noise and lower it)")

        events_read, events_write = os.pipe()
        env = dict(os.environ, TMPDIR=str(self.work), HOME=str(self.work), VX_AUDIO_BACKEND="virtual",
                   PJSUB_VIRT_CAPTURE=str(self.work / "mic.wav"))
        env.pop("VX_VIRTUAL_AUDIO", None)
        env.pop("PJSUB_VIRT_PLAYBACK", None)
        self.host = subprocess.Popen(
            [str(host), "--plugin", str(self.work / "libCorvane.so"), "--events-fd", str(events_write)],
            stdin=subprocess.PIPE, stdout=open(self.work / "out.txt", "w"), stderr=subprocess.STDOUT,
            pass_fds=(events_write,), env=env, text=True)
        os.close(events_write)
        threading.Thread(target=self.read_events, args=(events_read,), daemon=True).start()

        entry = self.wait_event(20, lambda e: e.get("event") in ("entry", "error"))
        if entry is None or entry.get("event") != "entry":
            raise Failed(f"the host did not load the plug-in: {entry}")
        if entry["result"] != 1:
            raise Failed(f"the plug-in's VirtualChannelEntry refused the channel (returned {entry['result']})")
        self.say("VcTestHost loaded libCorvane.so; its VirtualChannelEntry took the channel")

        self.send("connect")
        if self.wait_event(30, lambda e: e.get("event") == "session" and e.get("state") == "Connected") is None:
            raise Failed("the softphone's channel session did not come up")
        self.say("the softphone stand-in opened the channel: the session between it and Corvane is up")
        if not self.wait_log("LaunchMediaExe: success", 1, 30):
            raise Failed("Corvane did not start the engine")
        self.engine_pids += self.engines()
        self.say(f"Corvane started the engine Voxmere (pid {self.engine_pids[0] if self.engine_pids else '?'})")
        if not self.wait_log("incoming connected!", 1, 30):
            raise Failed("the engine did not connect to Corvane")
        self.say("the engine connected to Corvane over TCP and introduced itself:")
        if self.introductions(30) is None:
            raise Failed("the engine's client information did not reach the softphone")

        port = free_udp_port()
        (self.work / "rx.sdp").write_text(
            f"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            f"m=audio {port} RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")
        self.say(f"ffmpeg listens for RTP (PCMU, 8000 Hz) on 127.0.0.1:{port}")
        self.receiver = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp",
             "-i", str(self.work / "rx.sdp"), "-t", str(RECEIVE_S), "-y", str(self.work / "rx.wav")],
            stdout=subprocess.DEVNULL, stderr=open(self.work / "ffmpeg.txt", "w"))

        time.sleep(0.5)
        self.send(f"stream-start demo-call {port}")
        if self.wait_event(20, lambda e: e.get("event") == "sent") is None:
            raise Failed("the softphone could not send StreamStartData")
        self.say(f"the softphone sent StreamStartData 'demo-call' (PCMU, remote side 127.0.0.1:{port})")
        if not self.wait_log("AddStream 'demo-call'", 1, 20):
            raise Failed("the engine did not start the stream")
        self.say("the engine started the stream: its microphone goes as RTP to ffmpeg")
        try:
            code = self.receiver.wait(timeout=RECEIVE_S + 15)
        except subprocess.TimeoutExpired:
            self.receiver.kill()
            raise Failed(f"no tone arrived: ffmpeg did not receive {RECEIVE_S} s of audio within {RECEIVE_S + 15} s")
        if code != 0:
            raise Failed(f"ffmpeg ended with exit code {code}: {(self.work / 'ffmpeg.txt').read_text().strip()}")
        self.say(f"ffmpeg received {RECEIVE_S} s and ended")
        self.hear(self.work / "rx.wav")

        pids = self.engines()
        if len(pids) != 1:
            raise Failed(f"one engine should run, found {len(pids)}")
        os.kill(pids[0], signal.SIGKILL)
        self.say(f"the engine was killed (pid {pids[0]})")
        if not self.wait_log("On Disc from client (Voxmre) side. Restart: true", 1, 20):
            raise Failed("Corvane did not notice that the engine was gone")
        self.say("Corvane saw the engine's connection end and starts it again")
        if not self.wait_log("incoming connected!", 2, 30):
            raise Failed("Corvane did not start the engine again")
        again = self.engines()
        self.engine_pids += again
        self.say(f"the new engine (pid {again[0] if again else '?'}) connected and introduced itself again:")
        if self.introductions(30) is None:
            raise Failed("the new engine's client information did not reach the softphone")

        self.send("quit")
        self.host.stdin.close()
        try:
            self.host.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failed("the host did not end after \"quit\"")
        deadline = time.monotonic() + 15
        while self.engines() and time.monotonic() < deadline:
            time.sleep(0.2)
        if self.engines():
            raise Failed("the engine kept running after the host had quit")
        self.say("the host quit: Corvane closed its connection to the engine, which saw it close and ended")
        self.check_engine_log(engine)

    def hear(self, path):
        """Tells what arrived at the receiver; fails unless the microphone's bursts did."""
        with wave.open(str(path)) as w:
            rate, count = w.getframerate(), w.getnframes()
            samples = struct.unpack(f"<{count}h", w.readframes(count))
        if count < rate * RECEIVE_S * 0.9:
            raise Failed(f"no tone arrived: ffmpeg received only {count / rate:.2f} s of audio")
        step = rate // 10
        windows = [window_level(samples[at:at + step], rate) for at in range(0, count - step + 1, step)]
        for second in range(0, len(windows), 10):
            self.say(f"   {second / 10:.0f}-{second / 10 + 1:.0f} s, the tone per 0.1 s in dBFS peak: " +
                     " ".join(f"{tone:4.0f}" for tone, _ in windows[second:second + 10]))
        # The bursts once the stream has settled (after its first half second).
        settled = windows[5:]
        loudest = max(tone for tone, _ in settled)
        bursts = sorted(w for w in settled if w[0] > loudest - 6)
        if loudest < -40:
            raise Failed(f"no tone arrived at ffmpeg (at most {loudest:.1f} dBFS peak)")
        tone = bursts[len(bursts) // 2][0]
        rest = sorted(r for _, r in bursts)[len(bursts) // 2]
        if rest > tone - 10:
            raise Failed(f"no tone arrived, other sound did: the rest of the sound is at {rest:.1f} dB against "
                         f"the tone's {tone:.1f}")
        self.say(f"   the bursts arrive at {tone:.1f} dBFS peak (sent at {TONE_DBFS}), the rest of the sound "
                 f"{tone - rest:.0f} dB below them")
        if abs(tone - TONE_DBFS) > LEVEL_TOLERANCE_DB:
            raise Failed(f"the bursts arrive at {tone:.1f} dBFS peak, more than {LEVEL_TOLERANCE_DB} dB from the "
                         f"{TONE_DBFS} dBFS sent")

    def check_engine_log(self, engine):
        """Decodes the engines' scrambled log files and fails on any Error record."""
        logs = [p for p in self.work.rglob("log_*.log")
                if any(p.name.endswith(f"_pid{pid}.log") for pid in self.engine_pids)]
        if len(logs) != len(self.engine_pids):
            raise Failed(f"the engines left {len(logs)} log files, not {len(self.engine_pids)}")
        reader = self.work / "reader"
        decoded = reader / "logs"
        decoded.mkdir(parents=True)
        for log in logs:
            shutil.copy(log, decoded / log.name)
        # The program decodes with its "LogDecrPath" item, which runs with "debug.mode" beside it.
        shutil.copy(engine, reader / "Voxmere")
        (reader / "debug.mode").write_text("")
        subprocess.run([str(reader / "Voxmere"), "/entry", "LogDecrPath", str(decoded)], cwd=reader,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60,
                       env=dict(os.environ, TMPDIR=str(reader), HOME=str(reader)))
        records = 0
        errors = []
        for log in logs:
            plain = decoded / (log.stem + "_dc.log")
            if not plain.exists():
                raise Failed(f"the engine's log {log.name} could not be decoded")
            # Columns: time|thread|path|tag|data; a record's further lines leave the first four empty.
            for line in plain.read_text(errors="replace").splitlines():
                cells = line.split("|", 4)
                if len(cells) < 5 or not cells[0].strip():
                    if errors and errors[-1][1] < 8:
                        errors[-1][0].append(line)
                        errors[-1][1] += 1
                    continue
                records += 1
                if cells[3].strip() == "[Error]":
                    errors.append([[f"{log.name}: {line}"], 0])
                elif errors:
                    errors[-1][1] = 8
        self.say(f"the engines' logs ({len(logs)} files, {records} records) have {len(errors)} Error records")
        if errors:
            raise Failed("the engine logged errors in a normal run:\n  " +
                         "\n  ".join("\n  ".join(lines) for lines, _ in errors[:10]))

    def stop(self):
        if self.host is not None and self.host.poll() is None:
            self.host.kill()
            self.host.wait()
        if self.receiver is not None and self.receiver.poll() is None:
            self.receiver.kill()
            self.receiver.wait()
        for pid in self.engines():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def packets(data):
    """The control packets in a run of bytes: (command, payload) of each, as far as they are whole.
    The header's 18 bytes hold the command at 2..6; then the payload's size and the CRC."""
    at = 0
    while at + 26 <= len(data):
        command = struct.unpack(">i", data[at + 2:at + 6])[0]
        size = struct.unpack(">I", data[at + 18:at + 22])[0]
        yield command, data[at + 26:at + 26 + size]
        at += 26 + size


def printable_runs(data):
    runs, current = [], bytearray()
    for b in data:
        if 32 <= b < 127:
            current.append(b)
        else:
            if len(current) >= 4:
                runs.append(current.decode())
            current = bytearray()
    if len(current) >= 4:
        runs.append(current.decode())
    return runs


def make_bursts(path):
    rate = 16000
    amplitude = 32767 * 10 ** (TONE_DBFS / 20)
    period = int((BURST_S + PAUSE_S) * rate)
    burst = int(BURST_S * rate)
    samples = []
    # Longer than the receiver listens: the file repeats from its start when it ends.
    for i in range(period * 20):
        at = i % period
        samples.append(int(amplitude * math.sin(2 * math.pi * TONE_HZ * i / rate)) if at < burst else 0)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack(f"<{len(samples)}h", *samples))


def window_level(samples, rate):
    """The tone's peak in dBFS, and the rest of the sound's as a peak of the same power."""
    n = len(samples)
    if n == 0:
        return -120.0, -120.0
    bin_ = sum(x * cmath.exp(-2j * math.pi * TONE_HZ * i / rate) for i, x in enumerate(samples))
    tone_peak = 2 * abs(bin_) / n
    power = sum(x * x for x in samples) / n
    rest_power = max(power - tone_peak ** 2 / 2, 0)
    rest_peak = math.sqrt(2 * rest_power)
    return (20 * math.log10(max(tone_peak, 1e-3) / 32768), 20 * math.log10(max(rest_peak, 1e-3) / 32768))


def free_udp_port():
    # An even port nobody uses now, with the next one for RTCP.
    for _ in range(100):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1] & ~1
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as a, \
                    socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as b:
                a.bind(("127.0.0.1", port))
                b.bind(("127.0.0.1", port + 1))
            return port
        except OSError:
            continue
    raise Failed("no free UDP port pair")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix="demo-road-")
    road = Road(sys.argv[1], work)
    try:
        road.run()
    except Failed as failure:
        print(f"demo: the road failed: {failure}", flush=True)
        log = road.log_text()
        if log:
            print("-- the plug-in's and the engine's console output, last lines:")
            print("\n".join(log.splitlines()[-40:]))
        return 1
    finally:
        road.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("demo: the road works")
    return 0


if __name__ == "__main__":
    sys.exit(main())
