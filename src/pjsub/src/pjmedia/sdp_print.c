/* SDP printer. Every write is checked against the caller's size first, so a session that does
 * not fit fails with -1 instead of running past the buffer. */
#include <pjmedia/sdp.h>

#include <limits.h>
#include <string.h>

/* Output cursor: p is the next byte to write and end is one past the buffer. Once full is set,
   every later write does nothing. */
typedef struct writer {
    char      *p;
    char      *end;
    pj_bool_t  full;
} writer;

static void put_bytes(writer *w, const char *s, pj_size_t n)
{
    if (w->full)
        return;
    /* A piece that does not fit is not written at all, so nothing of it lands past the last piece
       that fitted. */
    if ((pj_size_t)(w->end - w->p) < n) {
        w->full = PJ_TRUE;
        return;
    }
    if (n)
        memcpy(w->p, s, n);
    w->p += n;
}

static void put_cstr(writer *w, const char *s)
{
    put_bytes(w, s, strlen(s));
}

/* Sessions built by hand may carry NULL or negative-length strings: they print as empty. */
static void put_str(writer *w, const pj_str_t *s)
{
    if (s->ptr && s->slen > 0)
        put_bytes(w, s->ptr, (pj_size_t)s->slen);
}

static void put_u32(writer *w, pj_uint32_t v)
{
    /* Ten bytes hold the largest 32-bit value, 4294967295. Digits fill from the back, and the
       do-while makes 0 print as "0". */
    char tmp[10];
    unsigned n = 0;
    do {
        tmp[sizeof(tmp) - 1 - n++] = (char)('0' + v % 10u);
        v /= 10u;
    } while (v);
    put_bytes(w, tmp + sizeof(tmp) - n, n);
}

static void put_conn(writer *w, const pjmedia_sdp_conn *c)
{
    put_cstr(w, "c=");
    put_str(w, &c->net_type);
    put_bytes(w, " ", 1);
    put_str(w, &c->addr_type);
    put_bytes(w, " ", 1);
    put_str(w, &c->addr);
    put_bytes(w, "\r\n", 2);
}

static void put_bandw(writer *w, unsigned count, pjmedia_sdp_bandw *const bandw[])
{
    unsigned i;
    if (count > PJMEDIA_MAX_SDP_BANDW)
        count = PJMEDIA_MAX_SDP_BANDW;
    for (i = 0; i < count; ++i) {
        if (!bandw[i])
            continue;
        put_cstr(w, "b=");
        put_str(w, &bandw[i]->modifier);
        put_bytes(w, ":", 1);
        put_u32(w, bandw[i]->value);
        put_bytes(w, "\r\n", 2);
    }
}

static void put_attrs(writer *w, unsigned count, pjmedia_sdp_attr *const attr[])
{
    unsigned i;
    if (count > PJMEDIA_MAX_SDP_ATTR)
        count = PJMEDIA_MAX_SDP_ATTR;
    for (i = 0; i < count; ++i) {
        if (!attr[i])
            continue;
        put_cstr(w, "a=");
        put_str(w, &attr[i]->name);
        /* The colon appears only with a non-empty value, giving "a=sendrecv" but "a=rtpmap:0
           PCMU/8000". */
        if (attr[i]->value.ptr && attr[i]->value.slen > 0) {
            put_bytes(w, ":", 1);
            put_str(w, &attr[i]->value);
        }
        put_bytes(w, "\r\n", 2);
    }
}

static void put_media(writer *w, const pjmedia_sdp_media *m)
{
    unsigned i, fmt_count = m->desc.fmt_count;

    put_cstr(w, "m=");
    put_str(w, &m->desc.media);
    put_bytes(w, " ", 1);
    put_u32(w, m->desc.port);
    /* The port count is printed only when it is above 1, as in "m=audio 4000/2 RTP/AVP 0 8". */
    if (m->desc.port_count > 1) {
        put_bytes(w, "/", 1);
        put_u32(w, m->desc.port_count);
    }
    put_bytes(w, " ", 1);
    put_str(w, &m->desc.transport);
    if (fmt_count > PJMEDIA_MAX_SDP_FMT)
        fmt_count = PJMEDIA_MAX_SDP_FMT;
    for (i = 0; i < fmt_count; ++i) {
        put_bytes(w, " ", 1);
        put_str(w, &m->desc.fmt[i]);
    }
    put_bytes(w, "\r\n", 2);

    /* Within a media section the order is the m= line, then the c=, b= and a= lines. */
    if (m->conn)
        put_conn(w, m->conn);
    put_bandw(w, m->bandw_count, m->bandw);
    put_attrs(w, m->attr_count, m->attr);
}

PJ_DEF(int) pjmedia_sdp_print(const pjmedia_sdp_session *ses, char *buf, pj_size_t size)
{
    writer w;
    unsigned i, media_count;
    pj_size_t len;

    if (!ses || !buf || size == 0)
        return -1;
    /* Capping the size at INT_MAX keeps the returned length representable as an int. */
    if (size > (pj_size_t)INT_MAX)
        size = (pj_size_t)INT_MAX;

    w.p = buf;
    w.end = buf + size;
    w.full = PJ_FALSE;

    /* Session lines come out in the order v=, o=, s=, c=, b=, t=, then the session attributes,
       then each non-NULL media section. */
    put_cstr(&w, "v=0\r\no=");
    put_str(&w, &ses->origin.user);
    put_bytes(&w, " ", 1);
    put_u32(&w, ses->origin.id);
    put_bytes(&w, " ", 1);
    put_u32(&w, ses->origin.version);
    put_bytes(&w, " ", 1);
    put_str(&w, &ses->origin.net_type);
    put_bytes(&w, " ", 1);
    put_str(&w, &ses->origin.addr_type);
    put_bytes(&w, " ", 1);
    put_str(&w, &ses->origin.addr);
    put_cstr(&w, "\r\ns=");
    put_str(&w, &ses->name);
    put_bytes(&w, "\r\n", 2);

    if (ses->conn)
        put_conn(&w, ses->conn);
    put_bandw(&w, ses->bandw_count, ses->bandw);

    put_cstr(&w, "t=");
    put_u32(&w, ses->time.start);
    put_bytes(&w, " ", 1);
    put_u32(&w, ses->time.stop);
    put_bytes(&w, "\r\n", 2);

    put_attrs(&w, ses->attr_count, ses->attr);

    media_count = ses->media_count;
    if (media_count > PJMEDIA_MAX_SDP_MEDIA)
        media_count = PJMEDIA_MAX_SDP_MEDIA;
    for (i = 0; i < media_count; ++i) {
        if (ses->media[i])
            put_media(&w, ses->media[i]);
    }

    /* On overflow the buffer keeps the pieces that were written before the first one that did not
       fit. */
    if (w.full)
        return -1;
    len = (pj_size_t)(w.p - buf);
    /* The NUL is added only when there is room, so output that fills the buffer exactly returns
       size with no terminator. */
    if (len < size)
        buf[len] = '\0';
    return (int)len;
}
