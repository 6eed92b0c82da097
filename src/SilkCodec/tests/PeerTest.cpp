// Our decoder against an independent SILK decoder: the npm package silk-wasm, run under node
// (installed into the build folder by scripts/test.sh; never read).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SilkCodec/SilkCodec.h"
#include "SilkCodec/SilkDecoder.h"
#include "SilkCodec/tests/PayloadWriter.h"
#include "SilkCodec/tests/TestSpeech.h"

namespace {

namespace fs = std::filesystem;
using SilkCodecTest::RandomFrame;
using SilkCodecTest::RandomFrameOptions;
using SilkCodecTest::WriterFrame;
using SilkCodecTest::WritePayload;

// The peer module's folder under the npm directory set at build time; each peer test skips when it
// is absent.
fs::path PeerModule()
{
    return fs::path(VX_NPM_PEERS_DIR) / "node_modules" / "silk-wasm";
}

// One scratch folder per gtest random seed and test name, so parallel cases write different files;
// VX_TEST_TMP overrides the system temp folder.
fs::path TempDir()
{
    const char *base = std::getenv("VX_TEST_TMP");
    fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                   ("silk-peer-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    return dir;
}

// The peer decodes files as it writes them: 0x02, "#!SILK_V3", then payloads behind little-endian
// 16-bit lengths.
std::vector<int16_t> PeerDecode(const std::vector<std::vector<uint8_t>> &payloads, int32_t apiRate)
{
    fs::path dir = TempDir();
    fs::path silk = dir / "in.silk", pcm = dir / "out.pcm", script = dir / "decode.mjs";
    {
        std::ofstream f(silk, std::ios::binary);
        // 0x02 followed by the 9-character tag makes the 10-byte header that PeerEncode skips.
        f << '\x02' << "#!SILK_V3";
        for (const auto &p : payloads) {
            // The payload length is written as two bytes, low byte first.
            const uint8_t len[2] = {static_cast<uint8_t>(p.size() & 0xFF), static_cast<uint8_t>(p.size() >> 8)};
            f.write(reinterpret_cast<const char *>(len), 2);
            f.write(reinterpret_cast<const char *>(p.data()), static_cast<std::streamsize>(p.size()));
        }
    }
    {
        // An ES module that decodes the file named by argv[2] at the rate in argv[3] and writes
        // the PCM to argv[4].
        std::ofstream f(script);
        f << "import { decode } from '" << (PeerModule() / "lib" / "index.mjs").string() << "';\n"
          << "import { readFile, writeFile } from 'fs/promises';\n"
          << "const r = await decode(await readFile(process.argv[2]), Number(process.argv[3]));\n"
          << "await writeFile(process.argv[4], r.data);\n";
    }
    // Only the peer's last error line is shown, should it fail.
    fs::path log = dir / "node.log";
    // Both stdout and stderr go to the log file, which keeps the peer's output out of the test
    // output.
    std::string cmd = "node " + script.string() + " " + silk.string() + " " + std::to_string(apiRate) + " " +
                      pcm.string() + " >" + log.string() + " 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::ifstream l(log);
        std::string line, last;
        // Lines of 200 characters or more are passed over, so the failure message is the last
        // short line.
        while (std::getline(l, line))
            if (line.size() < 200)
                last = line;
        ADD_FAILURE() << "peer failed: " << last;
    }
    // If the peer wrote no output file, the stream yields no bytes and an empty signal is
    // returned.
    std::ifstream in(pcm, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    // Rebuilds little-endian 16-bit samples; the division drops an odd trailing byte.
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    fs::remove_all(dir);
    return out;
}

// The peer's encoder on 16-bit samples; returns the payloads of the file it writes.
std::vector<std::vector<uint8_t>> PeerEncode(const std::vector<int16_t> &samples, int32_t rate)
{
    fs::path dir = TempDir();
    fs::path pcm = dir / "in.pcm", silk = dir / "out.silk", script = dir / "encode.mjs", log = dir / "node.log";
    {
        std::ofstream f(pcm, std::ios::binary);
        for (int16_t v : samples) {
            // Samples are written low byte first, the layout the peer reads.
            const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
            f.write(b, 2);
        }
    }
    {
        std::ofstream f(script);
        f << "import { encode } from '" << (PeerModule() / "lib" / "index.mjs").string() << "';\n"
          << "import { readFile, writeFile } from 'fs/promises';\n"
          << "const r = await encode(await readFile(process.argv[2]), Number(process.argv[3]));\n"
          << "await writeFile(process.argv[4], r.data);\n";
    }
    std::string cmd = "node " + script.string() + " " + pcm.string() + " " + std::to_string(rate) + " " +
                      silk.string() + " >" + log.string() + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "peer encoder failed";
    std::ifstream in(silk, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> payloads;
    // Skips the header: 10 bytes when the file starts with 0x02, otherwise 9.
    size_t at = !bytes.empty() && bytes[0] == 2 ? 10 : 9;
    // Reads length-prefixed payloads until fewer than two bytes remain; a payload that would run
    // past the end stops the loop rather than being taken short.
    while (at + 2 <= bytes.size()) {
        size_t len = bytes[at] | (bytes[at + 1] << 8);
        at += 2;
        if (at + len > bytes.size())
            break;
        payloads.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + len));
        at += len;
    }
    fs::remove_all(dir);
    return payloads;
}

// Runs our decoder on each payload in turn; while framesPending stays set the same payload still
// holds frames, so Decode is called on it again until all of them are out. Each call writes into a
// 960-sample buffer.
std::vector<int16_t> OurDecode(const std::vector<std::vector<uint8_t>> &payloads, int32_t apiRate)
{
    int32_t size = 0;
    SilkCodec_DecoderStateSize(&size);
    std::vector<uint8_t> state(size);
    SilkCodec_DecoderInit(state.data());
    SilkDecoderControl ctl{};
    ctl.apiRateHz = apiRate;
    std::vector<int16_t> out;
    for (const auto &p : payloads) {
        do {
            int16_t frame[960];
            int16_t count = 0;
            EXPECT_EQ(SilkCodec_Decode(state.data(), &ctl, 0, p.data(), static_cast<int32_t>(p.size()), frame, &count), 0);
            out.insert(out.end(), frame, frame + count);
        } while (ctl.framesPending);
    }
    return out;
}

// Frames of the two signals, aligned by the shift (within 2 ms) that makes them closest, must
// agree within 1 LSB.
void ExpectSameSignal(const char *name, const std::vector<int16_t> &ours, const std::vector<int16_t> &peer,
                      int32_t rate)
{
    // rate / 500 samples is 2 ms, e.g. 32 at 16 kHz.
    const long maxShift = rate / 500;
    const long n = static_cast<long>(std::min(ours.size(), peer.size()));
    long bestShift = 0, bestMismatch = -1;
    // Tries every shift within ±maxShift and counts samples more than 1 LSB apart. Starting at
    // maxShift and stopping maxShift before n keeps peer[i + shift] in range, and the strict <
    // keeps the first shift with the fewest mismatches.
    for (long shift = -maxShift; shift <= maxShift; shift++) {
        long mismatch = 0;
        for (long i = maxShift; i + maxShift < n; i++)
            mismatch += std::abs(ours[i] - peer[i + shift]) > 1;
        if (bestMismatch < 0 || mismatch < bestMismatch) {
            bestMismatch = mismatch;
            bestShift = shift;
        }
    }
    // 20 ms frames, e.g. 320 samples at 16 kHz; a partial last frame is not counted.
    const long frame = rate / 50;
    long frames = 0, closeFrames = 0;
    int worst = 0;
    for (long f = 0; (f + 1) * frame <= n; f++, frames++) {
        int frameWorst = 0;
        for (long i = f * frame; i < (f + 1) * frame; i++) {
            // A sample whose shifted partner falls outside the signal is left out of its frame's
            // worst difference.
            if (i + bestShift >= 0 && i + bestShift < n)
                frameWorst = std::max(frameWorst, std::abs(ours[i] - peer[i + bestShift]));
        }
        closeFrames += frameWorst <= 1;
        // closeFrames equals f only while every earlier frame was close, so only the first failing
        // frame is printed.
        if (frameWorst > 1 && closeFrames == f)
            std::printf("[ figure ] %s: first frame beyond 1 LSB: %ld (%d LSB)\n", name, f, frameWorst);
        worst = std::max(worst, frameWorst);
    }
    std::printf("[ figure ] %s: %ld of %ld frames within 1 LSB of the peer (goal all), shift %ld, worst "
                "difference %d LSB\n",
                name, closeFrames, frames, bestShift, worst);
    EXPECT_GT(frames, 10);
    EXPECT_EQ(closeFrames, frames);
}

// One parameter set: the name becomes the test suffix, and apiRate is the output rate both
// decoders are given.
struct PeerCase {
    const char *name;
    std::vector<int32_t> ratesKhz; // internal rate of each stretch of packets
    int32_t apiRate;
};

class AgainstPeer : public testing::TestWithParam<PeerCase> {};

TEST_P(AgainstPeer, WriterPayloadsDecodeToTheSameSignal)
{
    if (!fs::exists(PeerModule()))
        GTEST_SKIP() << "silk-wasm is not installed under " << VX_NPM_PEERS_DIR << " (scripts/test.sh installs it)";
    const PeerCase c = GetParam();
    // The fixed seed gives the same payloads on every run.
    std::mt19937 rng(77);
    std::vector<std::vector<uint8_t>> payloads;
    for (int32_t rate : c.ratesKhz) {
        for (int packet = 0; packet < 25; packet++) {
            // Packets cycle through 1 to 5 frames, so each stretch of 25 packets has every frame
            // count five times.
            int frames = 1 + packet % 5;
            std::vector<WriterFrame> list;
            for (int f = 0; f < frames; f++) {
                RandomFrameOptions o;
                o.rateKhz = rate;
                o.firstInPacket = f == 0;
                o.maxPulse = 5;
                list.push_back(RandomFrame(rng, o));
            }
            payloads.push_back(WritePayload(rate, list));
        }
    }
    std::vector<int16_t> peer = PeerDecode(payloads, c.apiRate);
    // Observed behaviour of the peer's file reader (its look-ahead of two packets): it never
    // decodes a file's third and fourth packet and ends with two frames of its own. Our decoder
    // gets the packets the peer decodes, and the peer's last two frames are left out.
    std::vector<std::vector<uint8_t>> decoded = payloads;
    // Drops the third and fourth payloads (indexes 2 and 3), which the peer does not decode.
    decoded.erase(decoded.begin() + 2, decoded.begin() + 4);
    std::vector<int16_t> ours = OurDecode(decoded, c.apiRate);
    const size_t frame = static_cast<size_t>(c.apiRate / 50);
    // At 16 kHz, for example, a frame is 320 samples, so the peer's output must be 640 samples
    // longer; the resize then cuts the peer's extra frames.
    ASSERT_EQ(peer.size(), ours.size() + 2 * frame);
    peer.resize(ours.size());

    ExpectSameSignal(c.name, ours, peer, c.apiRate);
}

// A voiced-speech-like signal: a gliding harmonic source with a slow envelope and some noise.
std::vector<int16_t> SpeechLike(int32_t rate, int32_t seconds)
{
    // The fixed seed gives the same noise on every run.
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 200.0);
    std::vector<int16_t> x(static_cast<size_t>(rate) * seconds);
    double phase = 0;
    for (size_t i = 0; i < x.size(); i++) {
        double t = static_cast<double>(i) / rate;
        // The pitch glides between 90 and 190 Hz at 0.9 Hz; the phase is accumulated so that the
        // glide stays continuous.
        double f0 = 140 + 50 * std::sin(2 * M_PI * 0.9 * t);
        phase += 2 * M_PI * f0 / rate;
        double v = 0;
        // Harmonics fall off as 1/k, up to the 19th and only while k × f0 stays below rate / 2.2.
        for (int k = 1; k < 20 && k * f0 < rate / 2.2; k++)
            v += std::sin(k * phase) / k;
        // The envelope swings between 0 and 1 at 1.7 Hz and scales the harmonic sum by 3000 before
        // noise with sigma 200 is added.
        v = v * 3000 * (0.5 + 0.5 * std::sin(2 * M_PI * 1.7 * t)) + noise(rng);
        // Values are clamped to ±32000 before rounding, so the int16 cast stays in range.
        x[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32000.0, 32000.0)));
    }
    return x;
}

struct EncodedCase {
    const char *name;
    int32_t inputRate, outputRate;
};

class PeerEncoded : public testing::TestWithParam<EncodedCase> {};

TEST_P(PeerEncoded, DecodesToThePeersSignal)
{
    if (!fs::exists(PeerModule()))
        GTEST_SKIP() << "silk-wasm is not installed under " << VX_NPM_PEERS_DIR << " (scripts/test.sh installs it)";
    const EncodedCase c = GetParam();
    // The peer encodes the one-second signal at the input rate, and both decoders then decode its
    // payloads at the output rate.
    std::vector<std::vector<uint8_t>> payloads = PeerEncode(SpeechLike(c.inputRate, 1), c.inputRate);
    ASSERT_GT(payloads.size(), 20u);
    std::vector<int16_t> peer = PeerDecode(payloads, c.outputRate);
    std::vector<std::vector<uint8_t>> decoded = payloads;
    decoded.erase(decoded.begin() + 2, decoded.begin() + 4);
    std::vector<int16_t> ours = OurDecode(decoded, c.outputRate);
    // Unlike the writer case, only ours.size() ≤ peer.size() is required; the peer's surplus is
    // cut off.
    ASSERT_GE(peer.size(), ours.size());
    peer.resize(ours.size());
    ExpectSameSignal(c.name, ours, peer, c.outputRate);
}


// Segmental SNR (20 ms segments with signal) of b against a, and the level difference in dB.
void Compare(const std::vector<int16_t> &a, const std::vector<int16_t> &b, int32_t rate, double *segSnr, double *levelDb)
{
    // Segments are 20 ms long, e.g. 320 samples at 16 kHz.
    const size_t seg = static_cast<size_t>(rate / 50);
    double sum = 0, ea = 0, eb = 0;
    int count = 0;
    for (size_t at = 0; at + seg <= std::min(a.size(), b.size()); at += seg) {
        double s = 0, e = 0;
        for (size_t i = at; i < at + seg; i++) {
            s += double(a[i]) * a[i];
            e += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
            ea += double(a[i]) * a[i];
            eb += double(b[i]) * b[i];
        }
        // Only segments whose mean energy is above 100 per sample (RMS above 10) count, and each
        // segment's SNR is clamped to −10…60 dB so that a single segment cannot dominate the mean.
        if (s > seg * 100.0) {
            sum += std::clamp(10 * std::log10(s / (e + 1e-9)), -10.0, 60.0);
            count++;
        }
    }
    *segSnr = count ? sum / count : 0;
    *levelDb = 10 * std::log10((eb + 1) / (ea + 1));
}

class OurEncoded : public testing::TestWithParam<int32_t> {};

// Our encoder's payloads decode in the peer to what our decoder makes of them.
TEST_P(OurEncoded, PeerDecodesOurPayloads)
{
    if (!fs::exists(PeerModule()))
        GTEST_SKIP() << "silk-wasm is not installed under " << VX_NPM_PEERS_DIR << " (scripts/test.sh installs it)";
    const int32_t rate = GetParam();
    std::vector<int16_t> x = SilkCodecTest::Speech(rate, 2.0);
    int32_t size = 0;
    SilkCodec_EncoderStateSize(&size);
    std::vector<uint8_t> state(static_cast<size_t>(size));
    SilkEncoderControl ctl{};
    SilkCodec_EncoderInit(state.data(), &ctl);
    ctl.apiRateHz = rate;
    // The encoder is set to 20 ms packets at the API rate, with targetBps 16000 at 8 kHz and 28000
    // otherwise.
    ctl.maxCodingRateHz = rate;
    ctl.packetSamples = rate / 50;
    ctl.targetBps = rate == 8000 ? 16000 : 28000;
    ctl.complexityMode = 2;
    std::vector<std::vector<uint8_t>> payloads;
    // Only whole 20 ms packets are encoded; a trailing partial one is dropped.
    for (size_t at = 0; at + static_cast<size_t>(rate / 50) <= x.size(); at += static_cast<size_t>(rate / 50)) {
        uint8_t buf[1250];
        // bytes goes in as the buffer capacity and comes back as the payload length.
        int16_t bytes = sizeof(buf);
        ASSERT_EQ(SilkCodec_Encode(state.data(), &ctl, &x[at], rate / 50, buf, &bytes), 0);
        payloads.emplace_back(buf, buf + bytes);
    }
    std::vector<int16_t> peer = PeerDecode(payloads, rate);
    std::vector<std::vector<uint8_t>> decoded = payloads;
    // The third and fourth payloads are dropped, as in the other peer tests.
    decoded.erase(decoded.begin() + 2, decoded.begin() + 4);
    std::vector<int16_t> ours = OurDecode(decoded, rate);
    ASSERT_GE(peer.size(), ours.size());
    peer.resize(ours.size());
    double segSnr = 0, level = 0;
    Compare(ours, peer, rate, &segSnr, &level);
    std::printf("[ figure ] %d Hz: peer's decoding of our payloads against ours: segmental SNR %.1f dB (goal >= 20), "
                "level %+.2f dB (goal within 1)\n", rate, segSnr, level);
    EXPECT_GE(segSnr, 20.0);
    EXPECT_LT(std::fabs(level), 1.0);
}

// The name generators below use each case's name as the test suffix.
INSTANTIATE_TEST_SUITE_P(Rates, OurEncoded, testing::Values(8000, 16000));

INSTANTIATE_TEST_SUITE_P(Rates, PeerEncoded,
                         testing::Values(EncodedCase{"At8k", 8000, 8000}, EncodedCase{"At16k", 16000, 16000},
                                         EncodedCase{"At24k", 24000, 24000},
                                         EncodedCase{"From16kTo48k", 16000, 48000},
                                         EncodedCase{"From48kTo16k", 48000, 16000}),
                         [](const testing::TestParamInfo<EncodedCase> &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Rates, AgainstPeer,
                         testing::Values(PeerCase{"At8k", {8}, 8000}, PeerCase{"At12k", {12}, 12000},
                                         PeerCase{"At16k", {16}, 16000}, PeerCase{"At24k", {24}, 24000},
                                         PeerCase{"RateChanges", {16, 8, 24, 12}, 24000},
                                         PeerCase{"At16kOut48k", {16}, 48000}),
                         [](const testing::TestParamInfo<PeerCase> &info) { return info.param.name; });

} // namespace
