// Session descriptions as real peers send them (softphones, PBXs, desk phones, browsers), with
// the form the printer gives them back. Shared by the round-trip and robustness tests.
#pragma once

#include "SdpTestHelpers.h"

#include <ostream>
#include <string>

namespace SdpTest {

struct RoundTripCase {
    const char* name;
    const char* input;     // "\n" line ends unless lfOnly
    const char* expected;  // printed form with "\n" line ends; nullptr = the input itself
    bool lfOnly = false;   // feed the input with bare LF line ends
    // The printed form differs from the expected text (or input) only by this replacement.
    const char* printedFrom = nullptr;
    const char* printedTo = nullptr;
};

// Shown with the test name in failures.
inline void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

inline const RoundTripCase kCorpus[] = {
    {"SoftphoneRtcpAndSsrc",
     "v=0\n"
     "o=- 3890214120 3890214120 IN IP4 192.168.1.20\n"
     "s=session\n"
     "b=AS:84\n"
     "t=0 0\n"
     "a=X-nat:0\n"
     "m=audio 4000 RTP/AVP 8 0 101\n"
     "c=IN IP4 192.168.1.20\n"
     "b=TIAS:64000\n"
     "a=rtcp:4001 IN IP4 192.168.1.20\n"
     "a=sendrecv\n"
     "a=rtpmap:8 PCMA/8000\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-16\n"
     "a=ssrc:1397542219 cname:5e2a4f0f2b5a4c3d\n",
     nullptr},
    {"DesktopRtcpXrAndFeedback",
     "v=0\n"
     "o=alice 1234 5678 IN IP4 10.0.0.5\n"
     "s=Talk\n"
     "c=IN IP4 10.0.0.5\n"
     "t=0 0\n"
     "a=rtcp-xr:rcvr-rtt=all:10000 stat-summary=loss,dup,jitt,TTL voip-metrics\n"
     "m=audio 7078 RTP/AVP 96 97 98 0 8 18 101 99 100\n"
     "a=rtpmap:96 opus/48000/2\n"
     "a=fmtp:96 useinbandfec=1\n"
     "a=rtpmap:97 speex/16000\n"
     "a=fmtp:97 vbr=on\n"
     "a=rtpmap:98 speex/8000\n"
     "a=fmtp:98 vbr=on\n"
     "a=fmtp:18 annexb=yes\n"
     "a=rtpmap:101 telephone-event/48000\n"
     "a=rtpmap:99 telephone-event/16000\n"
     "a=rtpmap:100 telephone-event/8000\n"
     "a=rtcp-fb:* trr-int 1000\n"
     "a=rtcp-fb:* ccm tmmbr\n",
     nullptr},
    {"SoftphoneOpusRtcpMux",
     "v=0\n"
     "o=Z 0 0 IN IP4 192.168.0.10\n"
     "s=Z\n"
     "c=IN IP4 192.168.0.10\n"
     "t=0 0\n"
     "m=audio 52412 RTP/AVP 106 9 98 101 0 8 3\n"
     "a=rtpmap:106 opus/48000/2\n"
     "a=fmtp:106 sprop-maxcapturerate=16000; minptime=20; useinbandfec=1\n"
     "a=rtpmap:98 telephone-event/48000\n"
     "a=fmtp:98 0-16\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-16\n"
     "a=sendrecv\n"
     "a=rtcp-mux\n",
     nullptr},
    {"LargeSessionId",
     "v=0\n"
     "o=- 13210371396046582 1 IN IP4 192.168.1.77\n"
     "s=Phone 5 release 5.5.2 stamp 90306\n"
     "c=IN IP4 192.168.1.77\n"
     "t=0 0\n"
     "m=audio 50206 RTP/AVP 9 8 0 101\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-15\n"
     "a=sendrecv\n",
     nullptr, false, "o=- 13210371396046582 ", "o=- 1181322998 "},
    {"ExchangeUlaw",
     "v=0\n"
     "o=- 1618421 1618423 IN IP4 203.0.113.10\n"
     "s=Exchange\n"
     "c=IN IP4 203.0.113.10\n"
     "t=0 0\n"
     "m=audio 14504 RTP/AVP 0 8 3 101\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:8 PCMA/8000\n"
     "a=rtpmap:3 GSM/8000\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-16\n"
     "a=silenceSupp:off - - - -\n"
     "a=ptime:20\n"
     "a=maxptime:150\n"
     "a=sendrecv\n",
     nullptr},
    {"ExchangeHoldG722",
     "v=0\n"
     "o=- 1618421 1618424 IN IP4 203.0.113.10\n"
     "s=Exchange\n"
     "c=IN IP4 203.0.113.10\n"
     "t=0 0\n"
     "m=audio 17804 RTP/AVP 9 0 101\n"
     "a=rtpmap:9 G722/8000\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-16\n"
     "a=ptime:20\n"
     "a=sendonly\n",
     nullptr},
    {"SwitchOpusFmtpList",
     "v=0\n"
     "o=SwitchNode 1710243718 1710243719 IN IP4 198.51.100.7\n"
     "s=SwitchNode\n"
     "c=IN IP4 198.51.100.7\n"
     "t=0 0\n"
     "m=audio 24310 RTP/AVP 102 0 8 101 13\n"
     "a=rtpmap:102 opus/48000/2\n"
     "a=fmtp:102 useinbandfec=1; maxaveragebitrate=30000; maxplaybackrate=48000; ptime=20; minptime=10; maxptime=40\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:8 PCMA/8000\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-16\n"
     "a=rtpmap:13 CN/8000\n"
     "a=ptime:20\n",
     nullptr},
    {"CallAgentTwoBandwidths",
     "v=0\n"
     "o=ExampleCallAgent-SIP 2000 1 IN IP4 10.10.10.1\n"
     "s=SIP Call\n"
     "c=IN IP4 10.10.20.5\n"
     "b=TIAS:64000\n"
     "b=AS:64\n"
     "t=0 0\n"
     "m=audio 24580 RTP/AVP 0 101\n"
     "b=TIAS:64000\n"
     "a=ptime:20\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-15\n",
     nullptr},
    {"DeskPhoneWideband",
     "v=0\n"
     "o=- 1490032108 1490032108 IN IP4 172.16.2.44\n"
     "s=Desk IP Phone\n"
     "c=IN IP4 172.16.2.44\n"
     "t=0 0\n"
     "a=sendrecv\n"
     "m=audio 2222 RTP/AVP 9 102 0 8 18 127\n"
     "a=rtpmap:9 G722/8000\n"
     "a=rtpmap:102 G7221/16000\n"
     "a=fmtp:102 bitrate=32000\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:8 PCMA/8000\n"
     "a=rtpmap:18 G729/8000\n"
     "a=fmtp:18 annexb=no\n"
     "a=rtpmap:127 telephone-event/8000\n",
     nullptr},
    {"DeskPhoneSrtp",
     "v=0\n"
     "o=- 20062 20062 IN IP4 192.168.1.101\n"
     "s=SDP data\n"
     "c=IN IP4 192.168.1.101\n"
     "t=0 0\n"
     "m=audio 11804 RTP/SAVP 0 8 18 9 101\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:8 PCMA/8000\n"
     "a=rtpmap:18 G729/8000\n"
     "a=fmtp:18 annexb=no\n"
     "a=rtpmap:9 G722/8000\n"
     "a=fmtp:101 0-15\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\n"
     "a=ptime:20\n"
     "a=sendrecv\n",
     nullptr},
    {"DeskPhoneIpv6",
     "v=0\n"
     "o=- 8000 8000 IN IP6 2001:db8::10\n"
     "s=SIP Call\n"
     "c=IN IP6 2001:db8::10\n"
     "t=0 0\n"
     "m=audio 5004 RTP/AVP 0 8 101\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:8 PCMA/8000\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-15\n"
     "a=sendrecv\n",
     nullptr},
    {"OldStyleHold",
     "v=0\n"
     "o=user1 53655765 2353687638 IN IP4 192.0.2.33\n"
     "s=-\n"
     "c=IN IP4 0.0.0.0\n"
     "t=0 0\n"
     "m=audio 6000 RTP/AVP 0\n"
     "a=rtpmap:0 PCMU/8000\n",
     nullptr},
    {"BrowserAudioOffer",
     "v=0\n"
     "o=- 4611731400430051336 2 IN IP4 127.0.0.1\n"
     "s=-\n"
     "t=0 0\n"
     "a=group:BUNDLE 0\n"
     "a=extmap-allow-mixed\n"
     "a=msid-semantic: WMS 3f1c1ccb-5b2a-4a87-9bb2-7d3e62f7a5bb\n"
     "m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 126\n"
     "c=IN IP4 0.0.0.0\n"
     "a=rtcp:9 IN IP4 0.0.0.0\n"
     "a=ice-ufrag:Kx0q\n"
     "a=ice-pwd:4uDGnPU4xbEoMqFh4X9kPr8Z\n"
     "a=ice-options:trickle\n"
     "a=fingerprint:sha-256 7B:8B:F0:65:5F:78:E2:51:3B:AC:6F:F3:3F:46:1B:35:DC:B8:5F:64:1A:24:C2:43:F0:A1:58:D0:A1:2C:19:08\n"
     "a=setup:actpass\n"
     "a=mid:0\n"
     "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\n"
     "a=extmap:2 http://www.example.org/experiments/rtp-hdrext/abs-send-time\n"
     "a=extmap:3 http://www.example.net/id/draft-example-transport-wide-cc-extensions-01\n"
     "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\n"
     "a=sendrecv\n"
     "a=msid:3f1c1ccb-5b2a-4a87-9bb2-7d3e62f7a5bb 0f6a5b8e-3c1d-4e2f-9a7b-6c5d4e3f2a1b\n"
     "a=rtcp-mux\n"
     "a=rtpmap:111 opus/48000/2\n"
     "a=rtcp-fb:111 transport-cc\n"
     "a=fmtp:111 minptime=10;useinbandfec=1\n"
     "a=rtpmap:63 red/48000/2\n"
     "a=fmtp:63 111/111\n"
     "a=rtpmap:9 G722/8000\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:8 PCMA/8000\n"
     "a=rtpmap:13 CN/8000\n"
     "a=rtpmap:110 telephone-event/48000\n"
     "a=rtpmap:126 telephone-event/8000\n"
     "a=ssrc:3735928559 cname:Yq3fK1d2b9Zq0T1a\n"
     "a=ssrc:3735928559 msid:3f1c1ccb-5b2a-4a87-9bb2-7d3e62f7a5bb 0f6a5b8e-3c1d-4e2f-9a7b-6c5d4e3f2a1b\n",
     nullptr, false, "o=- 4611731400430051336 ", "o=- 1378213896 "},
    {"BrowserAudioOfferBracedIds",
     "v=0\n"
     "o=browser...THIS_IS_A_PEER-99.0 5069305370925458370 0 IN IP4 0.0.0.0\n"
     "s=-\n"
     "t=0 0\n"
     "a=fingerprint:sha-256 2E:66:5B:1C:0A:8E:77:3D:4F:91:B6:C2:E5:09:AA:7B:33:D4:58:6E:F1:0C:92:47:B8:DA:13:5E:60:C9:84:2F\n"
     "a=group:BUNDLE 0\n"
     "a=ice-options:trickle\n"
     "a=msid-semantic:WMS *\n"
     "m=audio 9 UDP/TLS/RTP/SAVPF 109 9 0 8 101\n"
     "c=IN IP4 0.0.0.0\n"
     "a=sendrecv\n"
     "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\n"
     "a=extmap:2/recvonly urn:ietf:params:rtp-hdrext:csrc-audio-level\n"
     "a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid\n"
     "a=fmtp:109 maxplaybackrate=48000;stereo=1;useinbandfec=1\n"
     "a=fmtp:101 0-15\n"
     "a=ice-pwd:b5c2b4a1d1e2c3f4a5b6c7d8e9f0a1b2\n"
     "a=ice-ufrag:7e3a1c2d\n"
     "a=mid:0\n"
     "a=msid:{5d8e6a7c-1b2c-4d3e-8f9a-0b1c2d3e4f5a} {a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d}\n"
     "a=rtcp-mux\n"
     "a=rtpmap:109 opus/48000/2\n"
     "a=rtpmap:9 G722/8000/1\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:8 PCMA/8000\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=setup:actpass\n"
     "a=ssrc:2655508255 cname:{7f3e2d1c-0b9a-4876-a5b4-c3d2e1f0a9b8}\n",
     nullptr, false, " 5069305370925458370 ", " 1677583298 "},
    {"BrowserAnswerThreeMedia",
     "v=0\n"
     "o=- 3000000000 3 IN IP4 127.0.0.1\n"
     "s=-\n"
     "t=0 0\n"
     "a=group:BUNDLE 0 2\n"
     "m=audio 9 UDP/TLS/RTP/SAVPF 111\n"
     "c=IN IP4 0.0.0.0\n"
     "a=rtcp:9 IN IP4 0.0.0.0\n"
     "a=mid:0\n"
     "a=recvonly\n"
     "a=rtcp-mux\n"
     "a=rtpmap:111 opus/48000/2\n"
     "a=fmtp:111 minptime=10;useinbandfec=1\n"
     "m=video 0 UDP/TLS/RTP/SAVPF 96\n"
     "c=IN IP4 0.0.0.0\n"
     "a=mid:1\n"
     "a=inactive\n"
     "a=rtpmap:96 VP8/90000\n"
     "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\n"
     "c=IN IP4 0.0.0.0\n"
     "a=mid:2\n"
     "a=sctp-port:5000\n"
     "a=max-message-size:262144\n",
     nullptr},
    {"DisabledFirstAudio",
     "v=0\n"
     "o=- 77 78 IN IP4 192.0.2.1\n"
     "s=-\n"
     "c=IN IP4 192.0.2.1\n"
     "t=0 0\n"
     "m=audio 0 RTP/AVP 0\n"
     "m=audio 49172 RTP/AVP 8\n"
     "b=AS:80\n"
     "b=RS:800\n"
     "b=RR:2000\n"
     "a=rtpmap:8 PCMA/8000\n",
     nullptr},
    {"Rfc4566ExampleMulticast",
     "v=0\n"
     "o=jdoe 2890844526 2890842807 IN IP4 10.47.16.5\n"
     "s=SDP Seminar\n"
     "i=A Seminar on the session description protocol\n"
     "u=http://www.example.com/seminars/sdp.pdf\n"
     "e=j.doe@example.com (Jane Doe)\n"
     "c=IN IP4 224.2.17.12/127\n"
     "t=2873397496 2873404696\n"
     "a=recvonly\n"
     "m=audio 49170 RTP/AVP 0\n"
     "m=video 51372 RTP/AVP 99\n"
     "a=rtpmap:99 h263-1998/90000\n",
     // Unknown lines and the multicast TTL are not kept; the session's direction moves into each
     // media.
     "v=0\n"
     "o=jdoe 2890844526 2890842807 IN IP4 10.47.16.5\n"
     "s=SDP Seminar\n"
     "c=IN IP4 224.2.17.12\n"
     "t=2873397496 2873404696\n"
     "m=audio 49170 RTP/AVP 0\n"
     "a=recvonly\n"
     "m=video 51372 RTP/AVP 99\n"
     "a=rtpmap:99 h263-1998/90000\n"
     "a=recvonly\n"},
    {"PbxReinviteSessionSendonly",
     "v=0\n"
     "o=PBX 1700000100 1700000102 IN IP4 198.51.100.20\n"
     "s=PBX\n"
     "c=IN IP4 198.51.100.20\n"
     "t=0 0\n"
     "a=sendonly\n"
     "m=audio 12000 RTP/AVP 0 8 101\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:8 PCMA/8000\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-16\n"
     "m=video 12002 RTP/AVP 99\n"
     "a=rtpmap:99 H264/90000\n"
     "m=audio 12004 RTP/AVP 9\n"
     "a=rtpmap:9 G722/8000\n",
     // Hold: the session keeps no attribute, each media says sendonly itself.
     "v=0\n"
     "o=PBX 1700000100 1700000102 IN IP4 198.51.100.20\n"
     "s=PBX\n"
     "c=IN IP4 198.51.100.20\n"
     "t=0 0\n"
     "m=audio 12000 RTP/AVP 0 8 101\n"
     "a=rtpmap:0 PCMU/8000\n"
     "a=rtpmap:8 PCMA/8000\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-16\n"
     "a=sendonly\n"
     "m=video 12002 RTP/AVP 99\n"
     "a=rtpmap:99 H264/90000\n"
     "a=sendonly\n"
     "m=audio 12004 RTP/AVP 9\n"
     "a=rtpmap:9 G722/8000\n"
     "a=sendonly\n"},
    {"BareLineFeedsNoFinalNewline",
     "v=0\n"
     "o=- 1 1 IN IP4 10.1.1.1\n"
     "s=lf\n"
     "c=IN IP4 10.1.1.1\n"
     "t=0 0\n"
     "m=audio 30000 RTP/AVP 0 101\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-15",
     "v=0\n"
     "o=- 1 1 IN IP4 10.1.1.1\n"
     "s=lf\n"
     "c=IN IP4 10.1.1.1\n"
     "t=0 0\n"
     "m=audio 30000 RTP/AVP 0 101\n"
     "a=rtpmap:101 telephone-event/8000\n"
     "a=fmtp:101 0-15\n",
     true},
    {"PortCountAndLayeredStreams",
     "v=0\n"
     "o=- 42 42 IN IP4 198.51.100.1\n"
     "s=layers\n"
     "c=IN IP4 198.51.100.1\n"
     "t=0 0\n"
     "m=audio 49170/2 RTP/AVP 0\n"
     "m=audio 49180/1 RTP/AVP 8\n",
     // A count of one is not printed.
     "v=0\n"
     "o=- 42 42 IN IP4 198.51.100.1\n"
     "s=layers\n"
     "c=IN IP4 198.51.100.1\n"
     "t=0 0\n"
     "m=audio 49170/2 RTP/AVP 0\n"
     "m=audio 49180 RTP/AVP 8\n"},
    {"T38FaxReinvite",
     "v=0\n"
     "o=- 1625 1626 IN IP4 192.0.2.50\n"
     "s=Fax\n"
     "c=IN IP4 192.0.2.50\n"
     "t=0 0\n"
     "m=audio 0 RTP/AVP 0\n"
     "m=image 40008 udptl t38\n"
     "a=T38FaxVersion:0\n"
     "a=T38MaxBitRate:14400\n"
     "a=T38FaxRateManagement:transferredTCF\n"
     "a=T38FaxMaxBuffer:1800\n"
     "a=T38FaxMaxDatagram:400\n"
     "a=T38FaxUdpEC:t38UDPRedundancy\n",
     nullptr},
    {"EmptySessionNameAndValuelessAttributes",
     "v=0\n"
     "o=- 5 5 IN IP4 192.0.2.9\n"
     "s=\n"
     "c=IN IP4 192.0.2.9\n"
     "t=0 0\n"
     "m=audio 4002 RTP/AVP 0\n"
     "a=sendrecv\n"
     "a=nomediarelay:\n"
     "a=x-custom\n",
     // An empty value prints without its colon.
     "v=0\n"
     "o=- 5 5 IN IP4 192.0.2.9\n"
     "s=\n"
     "c=IN IP4 192.0.2.9\n"
     "t=0 0\n"
     "m=audio 4002 RTP/AVP 0\n"
     "a=sendrecv\n"
     "a=nomediarelay\n"
     "a=x-custom\n"},
};

// The case's input as bytes: CRLF line ends unless the case is about bare LF.
inline std::string CorpusInput(const RoundTripCase& c)
{
    return c.lfOnly ? std::string(c.input) : Crlf(c.input);
}

// What the printer gives back for the case.
inline std::string CorpusPrinted(const RoundTripCase& c)
{
    std::string out = Crlf(c.expected ? c.expected : c.input);
    if (c.printedFrom) {
        const size_t at = out.find(c.printedFrom);
        if (at != std::string::npos)
            out.replace(at, std::string(c.printedFrom).size(), c.printedTo);
    }
    return out;
}

}  // namespace SdpTest
