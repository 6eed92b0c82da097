#include <pjmedia/errno.h>

#include "internal/errtext.h"

namespace {

const pjsub_err_entry kPjmediaErrors[] = {
    PJSUB_ERR_ENTRY(PJMEDIA_ERROR, "Unspecified PJMEDIA error"),

    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINSDP, "Invalid SDP descriptor"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINVER, "Invalid SDP version line"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINORIGIN, "Invalid SDP origin line"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINTIME, "Invalid SDP time line"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINNAME, "SDP name/subject line is empty"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINCONN, "Invalid SDP connection line"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EMISSINGCONN, "Missing SDP connection info line"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINATTR, "Invalid SDP attributes"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINRTPMAP, "Invalid SDP rtpmap attribute"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_ERTPMAPTOOLONG, "SDP rtpmap attribute too long"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EMISSINGRTPMAP, "Missing SDP rtpmap for dynamic payload type"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINMEDIA, "Invalid SDP media line"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_ENOFMT, "No SDP payload format in the media line"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINPT, "Invalid SDP payload type in media line"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINFMTP, "Invalid SDP fmtp attribute"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINRTCP, "Invalid SDP rtcp attribute"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINPROTO, "Invalid SDP media transport protocol"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EINBANDW, "Invalid SDP bandwidth info line"),

    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_EINSTATE, "Invalid SDP negotiator state for operation"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_ENOINITIAL, "No initial local SDP in SDP negotiator"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_ENOACTIVE, "No active SDP in SDP negotiator"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_ENONEG, "No current local/remote offer/answer"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_EMISMEDIA, "SDP media count mismatch in offer/answer"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_EINVANSMEDIA, "SDP media type mismatch in offer/answer"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_EINVANSTP, "SDP media transport type mismatch in offer/answer"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_EANSNOMEDIA, "No common SDP media payload in answer"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_ENOMEDIA, "No active media stream after negotiation"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_NOANSCODEC, "No suitable codec for remote offer"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_NOANSTELEVENT, "No suitable telephone-event for remote offer"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDPNEG_NOANSUNKNOWN, "No suitable answer for unknown remote offer"),

    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EMEDIANOTEQUAL, "SDP media descriptor not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EPORTNOTEQUAL, "Port in SDP media descriptor not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_ETPORTNOTEQUAL, "Transport in SDP media descriptor not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EFORMATNOTEQUAL, "Format in SDP media descriptor not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_ECONNNOTEQUAL, "SDP connection line not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EATTRNOTEQUAL, "SDP attributes not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EDIRNOTEQUAL, "SDP media direction not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EFMTPNOTEQUAL, "SDP fmtp attribute not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_ERTPMAPNOTEQUAL, "SDP rtpmap attribute not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_ESESSNOTEQUAL, "SDP session descriptor not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_EORIGINNOTEQUAL, "SDP origin line not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_ENAMENOTEQUAL, "SDP name/subject line not equal"),
    PJSUB_ERR_ENTRY(PJMEDIA_SDP_ETIMENOTEQUAL, "SDP time line not equal"),

    PJSUB_ERR_ENTRY(PJMEDIA_CODEC_EUNSUP, "Unsupported media codec"),
    PJSUB_ERR_ENTRY(PJMEDIA_CODEC_EFAILED, "Codec internal creation error"),
    PJSUB_ERR_ENTRY(PJMEDIA_CODEC_EFRMTOOSHORT, "Codec frame is too short"),
    PJSUB_ERR_ENTRY(PJMEDIA_CODEC_EPCMTOOSHORT, "PCM frame is too short"),
    PJSUB_ERR_ENTRY(PJMEDIA_CODEC_EFRMINLEN, "Invalid codec frame length"),
    PJSUB_ERR_ENTRY(PJMEDIA_CODEC_EPCMFRMINLEN, "Invalid PCM frame length"),
    PJSUB_ERR_ENTRY(PJMEDIA_CODEC_EINMODE, "Invalid codec mode (no fmtp?)"),
    PJSUB_ERR_ENTRY(PJMEDIA_CODEC_EBADBITSTREAM, "Bad or corrupted bitstream"),

    PJSUB_ERR_ENTRY(PJMEDIA_EINVALIDIP, "Invalid remote media (IP) address"),
    PJSUB_ERR_ENTRY(PJMEDIA_EASYMCODEC, "Asymetric media codec is not supported"),
    PJSUB_ERR_ENTRY(PJMEDIA_EINVALIDPT, "Invalid media payload type"),
    PJSUB_ERR_ENTRY(PJMEDIA_EMISSINGRTPMAP, "Missing rtpmap in media description"),
    PJSUB_ERR_ENTRY(PJMEDIA_EINVALIMEDIATYPE, "Invalid media type"),
    PJSUB_ERR_ENTRY(PJMEDIA_EREMOTENODTMF, "Remote does not support DTMF"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_EINDTMF, "Invalid DTMF digit"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_EREMNORFC2833, "Remote does not support RFC 2833"),
    PJSUB_ERR_ENTRY(PJMEDIA_EBADFMT, "Bad format"),

    PJSUB_ERR_ENTRY(PJMEDIA_RTP_EINPKT, "Invalid RTP packet"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_EINPACK, "Invalid RTP packing (internal error)"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_EINVER, "Invalid RTP version"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_EINSSRC, "RTP packet SSRC id mismatch"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_EINPT, "RTP packet payload type mismatch"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_EINLEN, "Invalid RTP packet length"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_ESESSRESTART, "RTP session restarted"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_ESESSPROBATION, "RTP session in probation"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_EBADSEQ, "Bad sequence number in RTP packet"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_EBADDEST, "RTP media port destination is not valid"),
    PJSUB_ERR_ENTRY(PJMEDIA_RTP_ENOCONFIG, "RTP is not configured"),

    PJSUB_ERR_ENTRY(PJMEDIA_ENOTCOMPATIBLE, "Media ports are not compatible"),
    PJSUB_ERR_ENTRY(PJMEDIA_ENCCLOCKRATE, "Media ports have incompatible clock rate"),
    PJSUB_ERR_ENTRY(PJMEDIA_ENCSAMPLESPFRAME, "Media ports have incompatible samples per frame"),
    PJSUB_ERR_ENTRY(PJMEDIA_ENCTYPE, "Media ports have incompatible media type"),
    PJSUB_ERR_ENTRY(PJMEDIA_ENCBITS, "Media ports have incompatible bits per sample"),
    PJSUB_ERR_ENTRY(PJMEDIA_ENCBYTES, "Media ports have incompatible bytes per frame"),
    PJSUB_ERR_ENTRY(PJMEDIA_ENCCHANNEL, "Media ports have incompatible number of channels"),

    PJSUB_ERR_ENTRY(PJMEDIA_ENOTVALIDWAVE, "Not a valid WAVE file"),
    PJSUB_ERR_ENTRY(PJMEDIA_EWAVEUNSUPP, "Unsupported WAVE file format"),
    PJSUB_ERR_ENTRY(PJMEDIA_EWAVETOOSHORT, "WAVE file too short"),
    PJSUB_ERR_ENTRY(PJMEDIA_EFRMFILETOOBIG, "Sound frame too large for file buffer"),

    PJSUB_ERR_ENTRY(PJMEDIA_ENOSNDREC, "No suitable sound capture device"),
    PJSUB_ERR_ENTRY(PJMEDIA_ENOSNDPLAY, "No suitable sound playback device"),
    PJSUB_ERR_ENTRY(PJMEDIA_ESNDINDEVID, "Invalid sound device ID"),
    PJSUB_ERR_ENTRY(PJMEDIA_ESNDINSAMPLEFMT, "Invalid sample format for sound device"),

    PJSUB_ERR_ENTRY(PJMEDIA_SRTP_ECRYPTONOTMATCH, "SRTP crypto-suite name not match the offer"),
    PJSUB_ERR_ENTRY(PJMEDIA_SRTP_EINKEYLEN, "Invalid SRTP key length for specific crypto"),
    PJSUB_ERR_ENTRY(PJMEDIA_SRTP_ENOTSUPCRYPTO, "Unsupported SRTP crypto-suite"),
    PJSUB_ERR_ENTRY(PJMEDIA_SRTP_ESDPAMBIGUEANS, "SRTP SDP contains ambigue answer"),
    PJSUB_ERR_ENTRY(PJMEDIA_SRTP_ESDPDUPCRYPTOTAG, "Duplicated SRTP crypto tag"),
    PJSUB_ERR_ENTRY(PJMEDIA_SRTP_ESDPINCRYPTO, "Invalid SRTP crypto attribute"),
    PJSUB_ERR_ENTRY(PJMEDIA_SRTP_ESDPINCRYPTOTAG, "Invalid SRTP crypto tag"),
    PJSUB_ERR_ENTRY(PJMEDIA_SRTP_ESDPINTRANSPORT, "Invalid SDP media transport for SRTP"),
    PJSUB_ERR_ENTRY(PJMEDIA_SRTP_ESDPREQCRYPTO, "SRTP crypto attribute required"),
    PJSUB_ERR_ENTRY(PJMEDIA_SRTP_ESDPREQSECTP, "Secure transport required in SDP media descriptor"),
};

} // namespace

extern "C" pj_str_t pjmedia_strerror(pj_status_t status, char *buffer, pj_size_t bufsize)
{
    return pjsub_err_lookup(kPjmediaErrors, PJ_ARRAY_SIZE(kPjmediaErrors), status, "Unknown pjmedia error %d",
                            buffer, bufsize);
}
