// 16-bit PCM WAV files for the virtual devices' sources and sinks.
#include "internal/chan_convert.h"
#include "internal/vxsnd_internal.h"

#include <speex/speex_resampler.h>

#include <string.h>

namespace pjsub_vxsnd {

namespace {

// The fixed header is 44 bytes: a 12-byte RIFF/WAVE preamble, an 8-byte "fmt " chunk header with a
// 16-byte body, and the 8-byte "data" chunk header. The writer later patches the RIFF size at
// offset 4 and the data size at offset 40.
constexpr unsigned kHeaderSize = 44;

// Reads a little-endian 16-bit value from two bytes the caller has already checked are in range.
unsigned Le16(const unsigned char *p)
{
    return (unsigned)(p[0] | p[1] << 8);
}

pj_uint32_t Le32(const unsigned char *p)
{
    return (pj_uint32_t)p[0] | (pj_uint32_t)p[1] << 8 | (pj_uint32_t)p[2] << 16 | (pj_uint32_t)p[3] << 24;
}

void PutLe16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

void PutLe32(unsigned char *p, pj_uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

} // namespace

// Reads the whole file into memory, then walks the chunks that follow the 12-byte preamble.
// Returns true only for format tag 1 (PCM) with 16 bits per sample and a nonzero rate and channel
// count. Samples stay interleaved as they are in the file.
bool ReadWav(const std::string& path, WavData *wav)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<unsigned char> b;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
        b.insert(b.end(), chunk, chunk + n);
    fclose(file);
    if (b.size() < 12 || memcmp(b.data(), "RIFF", 4) != 0 || memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    unsigned bits = 0, format = 0;
    wav->samples.clear();
    // Each chunk is an 8-byte header plus a body padded to even length. The loop stops once fewer
    // than 8 bytes remain for a header.
    for (size_t at = 12; at + 8 <= b.size();) {
        size_t size = Le32(&b[at + 4]);
        // The fmt fields are read only when the 24 bytes up to bits-per-sample exist. A shorter
        // chunk leaves format at 0, so the file is rejected.
        if (memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
            format = Le16(&b[at + 8]);
            wav->channel_count = Le16(&b[at + 10]);
            wav->clock_rate = Le32(&b[at + 12]);
            bits = Le16(&b[at + 22]);
        } else if (memcmp(&b[at], "data", 4) == 0) {
            // A streamed file may carry a bogus size: read to the end then.
            size_t begin = at + 8;
            // A zero size, or one that runs past the file, takes the rest of the file instead. An
            // odd trailing byte is dropped by the i + 1 < end test.
            size_t end = size && begin + size <= b.size() ? begin + size : b.size();
            for (size_t i = begin; i + 1 < end; i += 2)
                wav->samples.push_back((pj_int16_t)Le16(&b[i]));
            break;
        }
        // Example: a 16-byte fmt chunk at offset 12 moves the cursor to 36. A 3-byte chunk
        // advances it by 8 + 3 + 1 = 12.
        at += 8 + size + (size & 1);
    }
    return format == 1 && bits == 16 && wav->clock_rate && wav->channel_count;
}

// Converts the channel count first, then the rate, so the resampler runs on the target channel
// count. The source channel count must be nonzero, because it divides the sample count.
void ConvertWav(WavData *wav, unsigned clock_rate, unsigned channel_count)
{
    if (wav->channel_count != channel_count) {
        // Any trailing partial frame is left out of the count.
        const unsigned frames = (unsigned)(wav->samples.size() / wav->channel_count);
        std::vector<pj_int16_t> out((size_t)frames * channel_count);
        // pjsub_chan_convert returning false sends the loop below to copy the shared leading
        // channels and fill any extra output channels with zero.
        if (!pjsub_chan_convert(wav->samples.data(), wav->channel_count, out.data(), channel_count, frames)) {
            // Neither side mono: keep the first channels.
            for (unsigned i = 0; i < frames; ++i) {
                for (unsigned c = 0; c < channel_count; ++c)
                    out[(size_t)i * channel_count + c] =
                        c < wav->channel_count ? wav->samples[(size_t)i * wav->channel_count + c] : 0;
            }
        }
        wav->samples.swap(out);
        wav->channel_count = channel_count;
    }
    // An empty buffer skips resampling and keeps its old clock_rate.
    if (wav->clock_rate != clock_rate && !wav->samples.empty()) {
        int err = 0;
        SpeexResamplerState *st = speex_resampler_init(channel_count, wav->clock_rate, clock_rate, 5, &err);
        // If the resampler cannot be created, the channels are already converted but clock_rate
        // stays as it was, which tells the caller the rate did not change.
        if (!st)
            return;
        spx_uint32_t in_len = (spx_uint32_t)(wav->samples.size() / channel_count);
        // The extra frame is slack for rounding. Example: 8000 frames going from 8000 to 16000 Hz
        // get 16001 slots. The resampler sets out_len to the frames it actually wrote, and the
        // resize trims to that.
        spx_uint32_t out_len = (spx_uint32_t)((pj_uint64_t)in_len * clock_rate / wav->clock_rate + 1);
        std::vector<pj_int16_t> out((size_t)out_len * channel_count);
        speex_resampler_process_interleaved_int(st, wav->samples.data(), &in_len, out.data(), &out_len);
        speex_resampler_destroy(st);
        out.resize((size_t)out_len * channel_count);
        wav->samples.swap(out);
        wav->clock_rate = clock_rate;
    }
}

// Flushing before fclose writes the final sizes into the header, so the file matches its data.
WavWriter::~WavWriter()
{
    if (m_file) {
        Flush();
        fclose(m_file);
    }
}

// Writes the header with both size fields at zero, then calls Flush so the file is a valid empty
// WAV before any samples arrive.
bool WavWriter::Open(const std::string& path, unsigned clock_rate, unsigned channel_count)
{
    m_file = fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    unsigned char h[kHeaderSize] = {};
    memcpy(h, "RIFF", 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    PutLe32(h + 16, 16);
    PutLe16(h + 20, 1);
    PutLe16(h + 22, channel_count);
    PutLe32(h + 24, clock_rate);
    // Byte rate is rate × channels × 2. For example, 8000 Hz mono gives 16000.
    PutLe32(h + 28, clock_rate * channel_count * 2);
    PutLe16(h + 32, channel_count * 2);
    PutLe16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    fwrite(h, 1, sizeof(h), m_file);
    m_bytes = 0;
    Flush();
    return true;
}

// count is in samples, not frames. Samples go out in 1024-sample blocks as little-endian bytes
// whatever the host byte order, and m_bytes tracks the total for Flush.
void WavWriter::Write(const pj_int16_t *samples, unsigned count)
{
    if (!m_file)
        return;
    unsigned char buf[2 * 1024];
    while (count) {
        // n is the smaller of count and the 1024 samples buf holds.
        unsigned n = count < sizeof(buf) / 2 ? count : (unsigned)(sizeof(buf) / 2);
        for (unsigned i = 0; i < n; ++i)
            PutLe16(buf + 2 * i, (unsigned)(pj_uint16_t)samples[i]);
        fwrite(buf, 1, 2 * n, m_file);
        m_bytes += 2 * n;
        samples += n;
        count -= n;
    }
}

// Patches the RIFF size (data + 36) at offset 4 and the data size at offset 40, then seeks back to
// where writing left off so Write can append. Example: 1600 data bytes give 1636 and 1600.
void WavWriter::Flush()
{
    if (!m_file)
        return;
    unsigned char size[4];
    long end = ftell(m_file);
    PutLe32(size, m_bytes + kHeaderSize - 8);
    fseek(m_file, 4, SEEK_SET);
    fwrite(size, 1, 4, m_file);
    PutLe32(size, m_bytes);
    fseek(m_file, 40, SEEK_SET);
    fwrite(size, 1, 4, m_file);
    fseek(m_file, end, SEEK_SET);
    fflush(m_file);
}

} // namespace pjsub_vxsnd
