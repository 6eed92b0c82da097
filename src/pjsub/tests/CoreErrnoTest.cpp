// Status texts: the exact texts callers log and compare, the unknown-code texts and truncation.
#include "CoreTestEnv.h"

#include <pjlib-util.h>
#include <pjmedia-audiodev/errno.h>

#include <errno.h>
#include <string.h>

using namespace CoreTest;

namespace {

// A status code paired with the exact text the lookup must return.
struct TextCase {
    pj_status_t code;
    const char *text;
};

// Prints only the code, so a failing parameter is reported by its number.
std::ostream& operator<<(std::ostream& os, const TextCase& c)
{
    return os << c.code;
}

class PjlibTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PjlibTextTest, MatchesTableText)
{
    EXPECT_EQ(Strerror(GetParam().code), GetParam().text);
}

// Some codes are written as macros and some as literal numbers, so both forms are tied to the same
// texts. 0 maps to "Success". A code inside pjlib's range but without an entry gets "Unknown pjlib
// error N", and a code outside every registered range gets "Unknown error N".
INSTANTIATE_TEST_SUITE_P(Pjlib, PjlibTextTest, ::testing::Values(
    TextCase{PJ_EUNKNOWN, "Unknown Error (PJ_EUNKNOWN)"},
    TextCase{PJ_EPENDING, "Pending operation (PJ_EPENDING)"},
    TextCase{PJ_ETOOMANYCONN, "Too many connecting sockets (PJ_ETOOMANYCONN)"},
    TextCase{70004, "Invalid value or argument (PJ_EINVAL)"},
    TextCase{PJ_ENAMETOOLONG, "Name too long (PJ_ENAMETOOLONG)"},
    TextCase{PJ_ENOTFOUND, "Not found (PJ_ENOTFOUND)"},
    TextCase{70007, "Not enough memory (PJ_ENOMEM)"},
    TextCase{PJ_EBUG, "BUG DETECTED! (PJ_EBUG)"},
    TextCase{PJ_ETIMEDOUT, "Operation timed out (PJ_ETIMEDOUT)"},
    TextCase{70010, "Too many objects of the specified type (PJ_ETOOMANY)"},
    TextCase{PJ_EBUSY, "Object is busy (PJ_EBUSY)"},
    TextCase{70012, "Option/operation is not supported (PJ_ENOTSUP)"},
    TextCase{70013, "Invalid operation (PJ_EINVALIDOP)"},
    TextCase{PJ_ECANCELLED, "Operation cancelled (PJ_ECANCELLED)"},
    TextCase{PJ_EEXISTS, "Object already exists (PJ_EEXISTS)"},
    TextCase{PJ_EEOF, "End of file (PJ_EEOF)"},
    TextCase{PJ_ETOOBIG, "Size is too big (PJ_ETOOBIG)"},
    TextCase{PJ_ERESOLVE, "gethostbyname() has returned error (PJ_ERESOLVE)"},
    TextCase{70019, "Size is too short (PJ_ETOOSMALL)"},
    TextCase{PJ_EIGNORED, "Ignored (PJ_EIGNORED)"},
    TextCase{PJ_EIPV6NOTSUP, "IPv6 is not supported (PJ_EIPV6NOTSUP)"},
    TextCase{PJ_EAFNOTSUP, "Unsupported address family (PJ_EAFNOTSUP)"},
    TextCase{PJ_EGONE, "Object no longer exists (PJ_EGONE)"},
    TextCase{PJ_ESOCKETSTOP, "Socket is in bad state (PJ_ESOCKETSTOP)"},
    TextCase{0, "Success"},
    TextCase{1234, "Unknown error 1234"},
    TextCase{70099, "Unknown pjlib error 70099"},
    TextCase{170001, "Unknown error 170001"},
    TextCase{999999, "Unknown error 999999"}));

// Media and device texts exist once an endpoint registered their ranges.
class MediaTextTest : public EndpointFixture, public ::testing::WithParamInterface<TextCase> {};

// Runs inside EndpointFixture, so the media and audio-device ranges have been registered before
// each lookup.
TEST_P(MediaTextTest, MatchesTableTextAfterEndpointCreate)
{
    EXPECT_EQ(Strerror(GetParam().code), GetParam().text);
}

// As with pjlib, codes within the media or audio-device range that lack an entry name their
// library in the unknown text, while the engine's driver code falls back to the generic form.
INSTANTIATE_TEST_SUITE_P(Media, MediaTextTest, ::testing::Values(
    TextCase{PJMEDIA_ERROR, "Unspecified PJMEDIA error (PJMEDIA_ERROR)"},
    TextCase{220020, "Invalid SDP descriptor (PJMEDIA_SDP_EINSDP)"},
    TextCase{220021, "Invalid SDP version line (PJMEDIA_SDP_EINVER)"},
    TextCase{220022, "Invalid SDP origin line (PJMEDIA_SDP_EINORIGIN)"},
    TextCase{220023, "Invalid SDP time line (PJMEDIA_SDP_EINTIME)"},
    TextCase{220024, "SDP name/subject line is empty (PJMEDIA_SDP_EINNAME)"},
    TextCase{220025, "Invalid SDP connection line (PJMEDIA_SDP_EINCONN)"},
    TextCase{220026, "Missing SDP connection info line (PJMEDIA_SDP_EMISSINGCONN)"},
    TextCase{220027, "Invalid SDP attributes (PJMEDIA_SDP_EINATTR)"},
    TextCase{220028, "Invalid SDP rtpmap attribute (PJMEDIA_SDP_EINRTPMAP)"},
    TextCase{220031, "Invalid SDP media line (PJMEDIA_SDP_EINMEDIA)"},
    TextCase{220033, "Invalid SDP payload type in media line (PJMEDIA_SDP_EINPT)"},
    TextCase{220034, "Invalid SDP fmtp attribute (PJMEDIA_SDP_EINFMTP)"},
    TextCase{220037, "Invalid SDP bandwidth info line (PJMEDIA_SDP_EINBANDW)"},
    TextCase{220046, "SDP media transport type mismatch in offer/answer (PJMEDIA_SDPNEG_EINVANSTP)"},
    TextCase{220062, "Transport in SDP media descriptor not equal (PJMEDIA_SDP_ETPORTNOTEQUAL)"},
    TextCase{220063, "Format in SDP media descriptor not equal (PJMEDIA_SDP_EFORMATNOTEQUAL)"},
    TextCase{220080, "Unsupported media codec (PJMEDIA_CODEC_EUNSUP)"},
    TextCase{220081, "Codec internal creation error (PJMEDIA_CODEC_EFAILED)"},
    TextCase{220082, "Codec frame is too short (PJMEDIA_CODEC_EFRMTOOSHORT)"},
    TextCase{220083, "PCM frame is too short (PJMEDIA_CODEC_EPCMTOOSHORT)"},
    TextCase{220086, "Invalid codec mode (no fmtp?) (PJMEDIA_CODEC_EINMODE)"},
    TextCase{220087, "Bad or corrupted bitstream (PJMEDIA_CODEC_EBADBITSTREAM)"},
    TextCase{220100, "Invalid remote media (IP) address (PJMEDIA_EINVALIDIP)"},
    TextCase{220101, "Asymetric media codec is not supported (PJMEDIA_EASYMCODEC)"},
    TextCase{220102, "Invalid media payload type (PJMEDIA_EINVALIDPT)"},
    TextCase{220103, "Missing rtpmap in media description (PJMEDIA_EMISSINGRTPMAP)"},
    TextCase{220104, "Invalid media type (PJMEDIA_EINVALIMEDIATYPE)"},
    TextCase{220106, "Invalid DTMF digit (PJMEDIA_RTP_EINDTMF)"},
    TextCase{220107, "Remote does not support RFC 2833 (PJMEDIA_RTP_EREMNORFC2833)"},
    TextCase{220161, "Media ports have incompatible clock rate (PJMEDIA_ENCCLOCKRATE)"},
    TextCase{220162, "Media ports have incompatible samples per frame (PJMEDIA_ENCSAMPLESPFRAME)"},
    TextCase{220164, "Media ports have incompatible bits per sample (PJMEDIA_ENCBITS)"},
    TextCase{220166, "Media ports have incompatible number of channels (PJMEDIA_ENCCHANNEL)"},
    TextCase{220999, "Unknown pjmedia error 220999"},
    TextCase{420001, "Unspecified audio device error (PJMEDIA_EAUD_ERR)"},
    TextCase{420002, "Unknown error from audio driver (PJMEDIA_EAUD_SYSERR)"},
    TextCase{420003, "Audio subsystem not initialized (PJMEDIA_EAUD_INIT)"},
    TextCase{420004, "Invalid audio device (PJMEDIA_EAUD_INVDEV)"},
    TextCase{420005, "Found no audio devices (PJMEDIA_EAUD_NODEV)"},
    TextCase{420006, "Unable to find default audio device (PJMEDIA_EAUD_NODEFDEV)"},
    TextCase{420007, "Audio device not ready (PJMEDIA_EAUD_NOTREADY)"},
    TextCase{420008, "Invalid or unsupported audio capability (PJMEDIA_EAUD_INVCAP)"},
    TextCase{420009, "Invalid or unsupported audio device operation (PJMEDIA_EAUD_INVOP)"},
    TextCase{420010, "Bad or invalid audio device format (PJMEDIA_EAUD_BADFORMAT)"},
    TextCase{420999, "Unknown pjmedia-audiodev error 420999"},
    // The engine's own driver codes have no registered text.
    TextCase{170004, "Unknown error 170004"}));

class ErrnoTest : public PjlibFixture {};

// With no endpoint created, a media code lies in an unregistered range and gets the generic text
// with its number.
TEST_F(ErrnoTest, MediaCodesHaveNoTextBeforeAnEndpointExists)
{
    EXPECT_EQ(Strerror(PJMEDIA_CODEC_EUNSUP), "Unknown error 220080");
}

// OS errors map to the C library's strerror text. Errno 0 becomes PJ_SUCCESS, and a nonzero errno
// is offset by 120000, as the EADDRINUSE check shows.
TEST_F(ErrnoTest, OsErrorsUseTheSystemText)
{
    EXPECT_EQ(Strerror(PJ_STATUS_FROM_OS(EACCES)), strerror(EACCES));
    EXPECT_EQ(PJ_STATUS_FROM_OS(0), PJ_SUCCESS);
    EXPECT_EQ(PJ_STATUS_FROM_OS(EADDRINUSE), 120000 + EADDRINUSE);
}

// A 10-byte buffer holds 9 characters plus the terminator, and the result points at the caller's
// buffer. A 1-byte buffer holds only the terminator, and a 0-byte buffer yields an empty result.
TEST_F(ErrnoTest, TextIsCutToTheBufferAndTerminated)
{
    char buf[10];
    memset(buf, 'x', sizeof(buf));
    pj_str_t s = pj_strerror(PJ_EINVAL, buf, sizeof(buf));
    EXPECT_EQ(s.ptr, buf);
    EXPECT_EQ(s.slen, 9);
    EXPECT_STREQ(buf, "Invalid v");

    char one[1] = {'x'};
    s = pj_strerror(PJ_EINVAL, one, 1);
    EXPECT_EQ(s.slen, 0);
    EXPECT_EQ(one[0], '\0');

    EXPECT_EQ(pj_strerror(PJ_EINVAL, buf, 0).slen, 0);
}

// snprintf cuts the text to size - 1 characters and terminates it, and pj_str measures what ended
// up in buf.
pj_str_t CustomText(pj_status_t, char *buf, pj_size_t size)
{
    snprintf(buf, size, "custom text");
    return pj_str(buf);
}

pj_str_t OtherText(pj_status_t, char *buf, pj_size_t size)
{
    snprintf(buf, size, "other text");
    return pj_str(buf);
}

// A handler that returns a text it did not put in the buffer, longer than the buffer.
pj_str_t ForeignText(pj_status_t, char *, pj_size_t)
{
    // Static, so the returned pointer stays valid after the handler returns.
    static char text[] = "a foreign text much longer than the buffer";
    return pj_str(text);
}

// The range covers start to start + 99, so start + 100 falls outside it and gets the generic text.
// Re-registering the identical range and handler is accepted. Any overlap with another handler, a
// range in pjlib's own status space, a zero count or a null handler is refused.
TEST_F(ErrnoTest, RegisteredRangesAnswerTheirCodes)
{
    // Different offsets keep this test's range apart from the range of the next test.
    const pj_status_t start = PJ_ERRNO_START_USER + 3000000;
    ASSERT_EQ(pj_register_strerror(start, 100, &CustomText), PJ_SUCCESS);
    EXPECT_EQ(Strerror(start + 5), "custom text");
    EXPECT_EQ(Strerror(start + 100), "Unknown error " + std::to_string(start + 100));

    EXPECT_EQ(pj_register_strerror(start, 100, &CustomText), PJ_SUCCESS) << "identical re-registration";
    EXPECT_EQ(pj_register_strerror(start + 50, 100, &OtherText), PJ_EEXISTS) << "overlap";
    EXPECT_EQ(pj_register_strerror(start, 100, &OtherText), PJ_EEXISTS) << "same range, other handler";
    EXPECT_EQ(pj_register_strerror(PJ_ERRNO_START_STATUS, 100, &OtherText), PJ_EEXISTS) << "below user space";
    EXPECT_EQ(pj_register_strerror(start + 200, 0, &OtherText), PJ_EINVAL);
    EXPECT_EQ(pj_register_strerror(start + 200, 10, nullptr), PJ_EINVAL);

    ASSERT_EQ(pj_register_strerror(start + 1000, 10, &ForeignText), PJ_SUCCESS);
    char buf[8];
    // Text a handler returns from outside the buffer is copied into the buffer and cut to 7
    // characters plus the terminator.
    pj_str_t s = pj_strerror(start + 1000, buf, sizeof(buf));
    EXPECT_EQ(s.ptr, buf);
    EXPECT_EQ(std::string(buf), "a forei");
}

// After pj_shutdown the registered handler is gone, so the code falls back to the generic text,
// and once pj_init runs again the same range can be taken by a different handler.
TEST_F(ErrnoTest, ShutdownToZeroForgetsHandlers)
{
    const pj_status_t start = PJ_ERRNO_START_USER + 4000000;
    ASSERT_EQ(pj_register_strerror(start, 10, &CustomText), PJ_SUCCESS);
    pj_shutdown();
    EXPECT_EQ(Strerror(start), "Unknown error " + std::to_string(start));
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    EXPECT_EQ(pj_register_strerror(start, 10, &OtherText), PJ_SUCCESS);
    EXPECT_EQ(Strerror(start), "other text");
}

// A second pjlib_util_init also succeeds. Its range is then registered, so a code without an entry
// names pjlib-util in the unknown text, here PJLIB_UTIL_ERRNO_START + 999.
TEST_F(ErrnoTest, UtilInitRegistersItsRange)
{
    EXPECT_EQ(pjlib_util_init(), PJ_SUCCESS);
    EXPECT_EQ(pjlib_util_init(), PJ_SUCCESS);
    EXPECT_EQ(Strerror(PJLIB_UTIL_EINSTUNMSG), "Invalid STUN message (PJLIB_UTIL_EINSTUNMSG)");
    EXPECT_EQ(Strerror(PJLIB_UTIL_ERRNO_START + 999), "Unknown pjlib-util error 320999");
}

// PJ_PERROR logs exactly one line at the given level: the sender, the formatted title, a colon and
// the status text.
TEST_F(ErrnoTest, PerrorLogsTitleAndText)
{
    PJ_PERROR(3, ("snd", PJ_EINVAL, "Opening %s failed", "device"));
    std::vector<LogLine> lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_NE(lines[0].text.find(" snd Opening device failed: Invalid value or argument (PJ_EINVAL)"),
              std::string::npos)
        << lines[0].text;
}

} // namespace
