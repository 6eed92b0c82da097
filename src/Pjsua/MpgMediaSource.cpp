/*
 * Decodes a compressed audio file with mpg123 into 16-bit PCM frames for a PjMediaSourceBase
 * consumer. The constructor initialises the library once, then opens the file on a new handle and
 * forces signed 16-bit output. It scans the file to derive the duration and a 20 ms frame format.
 * Construction failures throw, while later failures in NextFrame and Seek go to ReportError and
 * the call returns normally. An optional tracer is told of each public call.
 */
#include "Pjsua/MpgMediaSource.h"

#include <mutex>

#include <mpg123.h>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "Utils/TextEncodings.h"

namespace Pjsua {

namespace {

void InitLibrary()
{
    // The init result is kept, so every later construction rethrows the same failure without
    // retrying.
    static std::once_flag once;
    static int result = MPG123_OK;
    std::call_once(once, [] { result = mpg123_init(); });
    if (result != MPG123_OK)
        MpgMediaSource::ThrowLibError(result, "mpg123_init");
}

}  // namespace

void MpgMediaSource::ThrowLibError(int code, const std::string& call)
{
    ESS_THROW(Mpg123MediaStreamException,
              "mpg123 error '" + std::string(mpg123_plain_strerror(code)) + "' in " + call);
}

MpgMediaSource::MpgMediaSource(const std::wstring& path, std::unique_ptr<ITracer> tracer) : m_tracer(std::move(tracer))
{
    InitLibrary();
    int err = MPG123_OK;
    m_handle = mpg123_new(nullptr, &err);
    if (m_handle == nullptr)
        ThrowLibError(err, "mpg123_new");
    // Every failure below leaves through the handle's deletion.
    struct Guard {
        mpg123_handle_struct*& h;
        bool armed = true;
        ~Guard()
        {
            if (armed) {
                mpg123_close(h);
                mpg123_delete(h);
                h = nullptr;
            }
        }
    } guard{m_handle};

    err = mpg123_param(m_handle, MPG123_VERBOSE, 0, 0.0);
    if (err != MPG123_OK)
        ThrowLibError(err, "mpg123_param");
    // mpg123 takes a narrow path, so the wide path is converted to UTF-8.
    err = mpg123_open(m_handle, Utils::UnicodeToUtf8(path).c_str());
    if (err != MPG123_OK)
        ThrowLibError(err, "mpg123_open");

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // The calls below report failure without a code, so the handle's own error text is used.
    const auto fail = [this] { ESS_THROW(Mpg123MediaStreamException, std::string(mpg123_strerror(m_handle))); };
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK)
        fail();
    if (encoding != MPG123_ENC_SIGNED_16) {
        // All output formats are cleared first, then only S16 at the stream's own rate and
        // channels is allowed.
        if (mpg123_format_none(m_handle) != MPG123_OK ||
            mpg123_format(m_handle, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK)
            fail();
    }
    // The full scan comes before mpg123_length so the length is exact.
    if (mpg123_scan(m_handle) != MPG123_OK)
        fail();
    const off_t length = mpg123_length(m_handle);
    if (length < 0 || rate <= 0 || channels <= 0)
        fail();
    // A frame holds 20 ms of samples over all channels. For stereo at 44100 Hz that is 1764.
    const auto samplesPerFrame = static_cast<std::uint32_t>(channels * rate * 20 / 1000);
    // Only whole frames count. Mono 16 kHz with length 16080 gives 16080/320 = 50 frames × 20 =
    // 1000 ms, and the last 80 samples are dropped.
    m_duration = channels * (static_cast<std::int64_t>(length) / samplesPerFrame) * 20;
    m_format = {static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(rate), 16, samplesPerFrame};
    // Disarmed only after every step succeeds, so the destructor owns the handle from here on.
    guard.armed = false;
}

MpgMediaSource::~MpgMediaSource()
{
    mpg123_close(m_handle);
    mpg123_delete(m_handle);
    m_tracer.reset();
}

void MpgMediaSource::Trace(const char* name) const
{
    if (m_tracer)
        m_tracer->OnCall(name);
}

PjShared::PjMediaSourceBase::NextFrameResult MpgMediaSource::NextFrame(const NyDsp::RawFrame<short>& f)
{
    Trace("NextFrame");
    ESS_ASSERT(f.IsValid());
    std::size_t done = 0;
    // The request is in bytes. The returned count is converted back to samples and may be fewer
    // than f.m_count.
    const int result = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(f.m_data), f.m_count * sizeof(short), &done);
    const auto written = static_cast<std::int32_t>(done / sizeof(short));
    switch (result) {
    // The first DONE delivers its samples as not ended, and only the next call reports the end.
    case MPG123_DONE:
        if (m_ended)
            return {written, true};
        m_ended = true;
        return {written, false};
    case MPG123_OK:
    case MPG123_NEW_FORMAT:
    case MPG123_NEED_MORE:
        return {written, false};
    // Other codes are reported and decoding goes on, with whatever was written in this call.
    default:
        ReportLibError(result);
        return {written, false};
    }
}

void MpgMediaSource::ReportLibError(int code)
{
    if (code == MPG123_OK)
        return;
    // MPG123_ERR carries its detail only in the handle, so that text is used instead of the
    // code's.
    const std::string text = code == MPG123_ERR ? mpg123_strerror(m_handle) : mpg123_plain_strerror(code);
    ReportError({L"Internal playback error. Cannot play file.", L"mpg123: " + Utils::Utf8ToUnicode(text)});
}

std::int64_t MpgMediaSource::Seek(std::int64_t ms)
{
    Trace("Seek");
    // ms is divided as integers before the conversion, so 2500 ms seeks to the frame at 2 s.
    const off_t frame = mpg123_timeframe(m_handle, static_cast<double>(ms / 1000));
    // A negative frame skips the seek and is reported as the error code.
    const off_t result = frame < 0 ? frame : mpg123_seek_frame(m_handle, frame, SEEK_SET);
    // On success the requested ms is returned, not the position reached.
    if (result >= 0)
        return ms;
    ReportLibError(static_cast<int>(result));
    return -1;
}

std::int64_t MpgMediaSource::Duration() const
{
    Trace("Duration");
    return m_duration;
}

PjShared::PjAudioParams MpgMediaSource::AudioParams() const
{
    Trace("AudioParams");
    return m_format;
}

}  // namespace Pjsua
