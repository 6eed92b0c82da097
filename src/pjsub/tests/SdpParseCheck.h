// One round of the parser's robustness checks on arbitrary bytes, shared by the mutation test and
// the libFuzzer target: the input is never written, a parsed session prints, the printed form
// parses to the same print (once the session's directions have moved into the media), and the
// attribute helpers and fmtp reader survive every attribute.
#pragma once

#include <pjmedia/sdp.h>
#include <pjmedia/sdp_neg.h>
#include <pjmedia/stream_common.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace SdpTest {

inline bool SessionHasDirection(const pjmedia_sdp_session& sdp)
{
    for (unsigned i = 0; i < sdp.attr_count; ++i) {
        const pj_str_t& name = sdp.attr[i]->name;
        for (const char* dir : {"sendonly", "recvonly", "inactive"}) {
            const size_t len = std::strlen(dir);
            if (name.slen == static_cast<pj_ssize_t>(len) && std::memcmp(name.ptr, dir, len) == 0)
                return true;
        }
    }
    return false;
}

// Empty when all checks hold, else what failed.
inline std::string CheckParse(pj_pool_t* pool, const unsigned char* data, size_t size)
{
    if (size == 0)
        return {};
    // Exactly size bytes, so that a read past the end is caught by the address checker.
    std::vector<char> input(data, data + size);
    const std::vector<char> original = input;

    pjmedia_sdp_session* sdp = nullptr;
    pj_status_t status = pjmedia_sdp_parse(pool, input.data(), input.size(), &sdp);
    if (input != original)
        return "input modified";
    if (status != PJ_SUCCESS)
        return sdp ? "session returned with an error" : std::string();
    if (!sdp)
        return "no session";

    std::vector<char> out(size * 4 + 4096);
    int n = pjmedia_sdp_print(sdp, out.data(), out.size());
    if (n <= 0)
        return "print failed";
    std::string printed(out.data(), static_cast<size_t>(n));

    for (unsigned m = 0; m < sdp->media_count; ++m) {
        pjmedia_sdp_media* media = sdp->media[m];
        for (unsigned i = 0; i < media->attr_count; ++i) {
            const pjmedia_sdp_attr* a = media->attr[i];
            pjmedia_sdp_rtpmap rtpmap;
            pjmedia_sdp_fmtp fmtp;
            pjmedia_sdp_rtcp_attr rtcp;
            if (pjmedia_sdp_attr_get_rtpmap(a, &rtpmap) == PJ_SUCCESS && rtpmap.enc_name.slen <= 0)
                return "rtpmap without encoding";
            if (pjmedia_sdp_attr_get_fmtp(a, &fmtp) == PJ_SUCCESS && fmtp.fmt.slen <= 0)
                return "fmtp without format";
            pjmedia_sdp_attr_get_rtcp(a, &rtcp);
        }
        for (unsigned f = 0; f < media->desc.fmt_count; ++f) {
            pjmedia_sdp_media_find_attr2(media, "rtpmap", &media->desc.fmt[f]);
            pjmedia_codec_fmtp params;
            unsigned pt = static_cast<unsigned>(std::strtoul(std::string(media->desc.fmt[f].ptr,
                static_cast<size_t>(media->desc.fmt[f].slen)).c_str(), nullptr, 10));
            if (pjmedia_stream_info_parse_fmtp(pool, media, pt, &params) == PJ_SUCCESS &&
                params.cnt > PJMEDIA_CODEC_MAX_FMTP_CNT)
                return "too many fmtp parameters";
            for (unsigned g = 0; m == 0 && g < sdp->media[0]->desc.fmt_count; ++g)
                pjmedia_sdp_neg_fmt_match(pool, media, f, sdp->media[0], g, 0);
        }
    }

    // Without an o= line the printed origin has empty fields and does not parse again.
    if (sdp->origin.user.slen <= 0)
        return {};
    // A session-level direction beyond the first stays in the session and moves into the media
    // at the next parse: the print settles once the session holds none.
    // (A parsed session points into its text: what is needed of it is taken before the text goes.)
    bool moves = SessionHasDirection(*sdp);
    unsigned attrs = sdp->attr_count;
    for (;;) {
        pjmedia_sdp_session* again = nullptr;
        if (pjmedia_sdp_parse(pool, printed.data(), printed.size(), &again) != PJ_SUCCESS)
            return "printed form does not parse:\n" + printed;
        n = pjmedia_sdp_print(again, out.data(), out.size());
        if (n <= 0)
            return "printed form does not print:\n" + printed;
        std::string reprinted(out.data(), static_cast<size_t>(n));
        if (!moves)
            return printed == reprinted ? std::string() : "printed form is not stable:\n" + printed;
        if (again->attr_count >= attrs)
            return "session direction did not move:\n" + printed;
        moves = SessionHasDirection(*again);
        attrs = again->attr_count;
        printed = std::move(reprinted);
    }
}

}  // namespace SdpTest
