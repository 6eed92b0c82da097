#!/usr/bin/python3
"""GStreamer peers for the media subset's tests, where gst-launch cannot do the job.

dtmf-send: PCMU audio (440 Hz) with RFC 4733 digits from rtpdtmfsrc, muxed by rtpdtmfmux,
           sent from --bind to --port on 127.0.0.1.
rtcp-peer: an rtpbin session on --port (RTCP on --port + 1) with the stream at --rtp-dest: it
           receives the stream's PCMU and sends 440 Hz PCMU back, exchanges reports, and prints
           what it learns about the stream: "SDES <ssrc> <cname>", "BYE <ssrc>".
Runs until done or interrupted; always ends within --seconds.
"""
import argparse
import signal
import sys
import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gio, GLib, Gst  # noqa: E402

EVENTS = {d: i for i, d in enumerate("0123456789*#ABCD")}


def say(text):
    print(text, flush=True)


def dtmf_event(number, start):
    fields = "dtmf-event, type=(int)1, start=(boolean)%s" % ("true" if start else "false")
    if start:
        fields += ", number=(int)%d, volume=(int)10" % number
    return Gst.Event.new_custom(Gst.EventType.CUSTOM_UPSTREAM, Gst.Structure.new_from_string(fields))


def dtmf_send(args, loop):
    pipeline = Gst.parse_launch(
        "rtpdtmfmux name=mux ! udpsink name=out host=127.0.0.1 port=%d bind-port=%d sync=false async=false "
        "audiotestsrc is-live=true freq=440 volume=0.31623 samplesperbuffer=160 ! audioconvert ! audioresample "
        "! audio/x-raw,rate=8000,channels=1 ! mulawenc "
        "! rtppcmupay pt=0 min-ptime=20000000 max-ptime=20000000 ! mux.sink_0 "
        "rtpdtmfsrc name=dtmf pt=101 clock-rate=8000 ! mux.priority_sink_0" % (args.port, args.bind))
    steps = [(args.lead, None)]
    for digit in args.digits:
        steps.append((args.tone, (EVENTS[digit.upper()], True)))
        steps.append((args.gap, (0, False)))
    steps.append((args.lead, None))
    steps.append((0, "end"))

    def run(index):
        if index >= len(steps):
            return False
        delay, action = steps[index]
        if action == "end":
            loop.quit()
            return False
        if action is not None:
            # Upstream from the sink, through the mux, which holds audio back during a digit.
            pipeline.send_event(dtmf_event(action[0], action[1]))
            if action[1]:
                say("sent %d" % action[0])
        GLib.timeout_add(int(delay * 1000), run, index + 1)
        return False

    # The lead counts from the first packet out: on a loaded machine the pipeline may take a while
    # to start sending after it was set playing.
    def first_packet(pad, info):
        GLib.idle_add(run, 0)
        return Gst.PadProbeReturn.REMOVE

    pipeline.get_by_name("out").get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, first_packet)
    pipeline.set_state(Gst.State.PLAYING)
    return pipeline


def shared_socket(pipeline, port, names):
    """One UDP socket on 127.0.0.1:port for the named udpsrc and udpsink: the stream expects its
    peer to send from the ports it receives on."""
    sock = Gio.Socket.new(Gio.SocketFamily.IPV4, Gio.SocketType.DATAGRAM, Gio.SocketProtocol.UDP)
    sock.bind(Gio.InetSocketAddress.new(Gio.InetAddress.new_from_string("127.0.0.1"), port), True)
    for name in names:
        element = pipeline.get_by_name(name)
        element.set_property("socket", sock)
        element.set_property("close-socket", False)


def rtcp_peer(args, loop):
    pipeline = Gst.parse_launch(
        "rtpbin name=bin "
        "udpsrc name=rtpsrc caps=application/x-rtp,media=audio,clock-rate=8000,"
        "encoding-name=PCMU,payload=0 ! bin.recv_rtp_sink_0 "
        "udpsrc name=rtcpsrc caps=application/x-rtcp ! bin.recv_rtcp_sink_0 "
        "audiotestsrc is-live=true freq=440 volume=0.31623 samplesperbuffer=160 ! audioconvert ! audioresample "
        "! audio/x-raw,rate=8000,channels=1 ! mulawenc "
        "! rtppcmupay pt=0 min-ptime=20000000 max-ptime=20000000 ! bin.send_rtp_sink_0 "
        "bin.send_rtp_src_0 ! udpsink name=rtpsink host=127.0.0.1 port=%d sync=false async=false "
        "bin.send_rtcp_src_0 ! udpsink name=rtcpsink host=127.0.0.1 port=%d sync=false async=false"
        % (args.rtp_dest, args.rtp_dest + 1))
    rtpbin = pipeline.get_by_name("bin")
    shared_socket(pipeline, args.port, ("rtpsrc", "rtpsink"))
    shared_socket(pipeline, args.port + 1, ("rtcpsrc", "rtcpsink"))

    def on_pad(_, pad):
        # Decoded audio is not needed: the stream's packets end in a fakesink.
        if pad.get_name().startswith("recv_rtp_src"):
            sink = Gst.ElementFactory.make("fakesink")
            sink.set_property("sync", False)
            pipeline.add(sink)
            sink.sync_state_with_parent()
            pad.link(sink.get_static_pad("sink"))

    def source(session_id, ssrc):
        session = rtpbin.emit("get-internal-session", session_id)
        return session.emit("get-source-by-ssrc", ssrc) if session else None

    def on_sdes(_, session_id, ssrc):
        src = source(session_id, ssrc)
        sdes = src.get_property("sdes") if src else None
        cname = sdes.get_string("cname") if sdes else None
        if cname:
            say("SDES %u %s" % (ssrc, cname))

    def on_bye(_, session_id, ssrc):
        say("BYE %u" % ssrc)

    rtpbin.connect("pad-added", on_pad)
    rtpbin.connect("on-ssrc-sdes", on_sdes)
    rtpbin.connect("on-bye-ssrc", on_bye)
    pipeline.set_state(Gst.State.PLAYING)
    # Reports every second instead of every five, so that a short test sees a few.
    session = rtpbin.emit("get-internal-session", 0)
    if session is not None and session.find_property("rtcp-min-interval"):
        session.set_property("rtcp-min-interval", Gst.SECOND)
    say("ready")
    return pipeline


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["dtmf-send", "rtcp-peer"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--bind", type=int, default=0)
    parser.add_argument("--rtp-dest", type=int, default=0, help="the stream's RTP port (RTCP on the next)")
    parser.add_argument("--digits", default="")
    parser.add_argument("--lead", type=float, default=0.6, help="audio alone before and after the digits")
    parser.add_argument("--tone", type=float, default=0.25)
    parser.add_argument("--gap", type=float, default=0.15)
    parser.add_argument("--seconds", type=float, default=30, help="the longest run, a guard against hanging")
    args = parser.parse_args()

    Gst.init(None)
    loop = GLib.MainLoop()
    pipeline = (dtmf_send if args.mode == "dtmf-send" else rtcp_peer)(args, loop)
    GLib.timeout_add(int(args.seconds * 1000), loop.quit)
    for sig in (signal.SIGINT, signal.SIGTERM):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    loop.run()
    pipeline.set_state(Gst.State.NULL)
    say("done")
    return 0


if __name__ == "__main__":
    sys.exit(main())
