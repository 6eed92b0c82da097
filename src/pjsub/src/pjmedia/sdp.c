/* SDP line parser. Every line is cut at its end first, so a short line is an error of that line
 * and never swallows the lines after it. */
#include <pjmedia/sdp.h>
#include <pjmedia/errno.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/pool.h>

#include "sdp_scan.h"

#include <string.h>

#define THIS_FILE "sdp.c"

typedef struct parse_ctx {
    pj_pool_t           *pool;
    pjmedia_sdp_session *ses;
    pjmedia_sdp_media   *media;    /* the last m= line, NULL before the first */
    const char          *err_pos;  /* where a failing line parser stopped */
} parse_ctx;

typedef pj_status_t (*line_parser)(parse_ctx *ctx, const char *v, const char *vend);

static pj_status_t fail(parse_ctx *ctx, const char *pos, pj_status_t status)
{
    ctx->err_pos = pos;
    return status;
}

/* Reads `count` fields separated by one blank each; a field is a non-empty run of characters
 * that are neither blank nor `stop`. Returns NULL (with the position in ctx) when one is missing. */
static const char *get_fields(parse_ctx *ctx, const char *cur, const char *vend,
                              unsigned count, char stop, pj_str_t fields[])
{
    unsigned i;
    for (i = 0; i < count; ++i) {
        const char *e;
        if (i > 0) {
            if (cur >= vend || !sdp_is_blank(*cur)) {
                ctx->err_pos = cur;
                return NULL;
            }
            ++cur;
        }
        e = sdp_scan_word(cur, vend, i + 1 == count ? stop : 0);
        if (e == cur) {
            ctx->err_pos = cur;
            return NULL;
        }
        fields[i] = sdp_str(cur, e);
        cur = e;
    }
    return cur;
}

static pj_uint32_t field_u32(const pj_str_t *f)
{
    return sdp_leading_u32(f->ptr, f->ptr + f->slen, NULL);
}

static pj_status_t parse_version(parse_ctx *ctx, const char *v, const char *vend)
{
    if (v >= vend || *v != '0')
        return fail(ctx, v, PJMEDIA_SDP_EINVER);
    return PJ_SUCCESS;
}

static pj_status_t parse_origin(parse_ctx *ctx, const char *v, const char *vend)
{
    pj_str_t f[6];
    if (!get_fields(ctx, v, vend, 6, 0, f))
        return PJMEDIA_SDP_EINORIGIN;
    ctx->ses->origin.user = f[0];
    ctx->ses->origin.id = field_u32(&f[1]);
    ctx->ses->origin.version = field_u32(&f[2]);
    ctx->ses->origin.net_type = f[3];
    ctx->ses->origin.addr_type = f[4];
    ctx->ses->origin.addr = f[5];
    return PJ_SUCCESS;
}

static pj_status_t parse_name(parse_ctx *ctx, const char *v, const char *vend)
{
    ctx->ses->name = sdp_str(v, vend);
    return PJ_SUCCESS;
}

static pj_status_t parse_connection(parse_ctx *ctx, const char *v, const char *vend)
{
    pj_str_t f[3];
    pjmedia_sdp_conn *conn;

    /* The address ends at '/': a multicast TTL or address count is not kept. */
    if (!get_fields(ctx, v, vend, 3, '/', f))
        return PJMEDIA_SDP_EINCONN;
    conn = PJ_POOL_ALLOC_T(ctx->pool, pjmedia_sdp_conn);
    if (!conn)
        return PJ_ENOMEM;
    conn->net_type = f[0];
    conn->addr_type = f[1];
    conn->addr = f[2];
    if (ctx->media)
        ctx->media->conn = conn;
    else
        ctx->ses->conn = conn;
    return PJ_SUCCESS;
}

/* Leading number of a field that must fit 32 bits (a wrapped time would be another time). */
static pj_bool_t field_fits_u32(const pj_str_t *f, pj_uint32_t *value)
{
    const char *p = f->ptr, *end = f->ptr + f->slen;
    pj_uint64_t v = 0;
    while (p < end && sdp_is_digit(*p)) {
        v = v * 10u + (pj_uint64_t)(*p - '0');
        if (v > 0xFFFFFFFFu)
            return PJ_FALSE;
        ++p;
    }
    *value = (pj_uint32_t)v;
    return PJ_TRUE;
}

static pj_status_t parse_time(parse_ctx *ctx, const char *v, const char *vend)
{
    pj_str_t f[2];
    if (!get_fields(ctx, v, vend, 2, 0, f))
        return PJMEDIA_SDP_EINTIME;
    if (!field_fits_u32(&f[0], &ctx->ses->time.start))
        return fail(ctx, f[0].ptr, PJMEDIA_SDP_EINTIME);
    if (!field_fits_u32(&f[1], &ctx->ses->time.stop))
        return fail(ctx, f[1].ptr, PJMEDIA_SDP_EINTIME);
    return PJ_SUCCESS;
}

static pj_status_t parse_bandwidth(parse_ctx *ctx, const char *v, const char *vend)
{
    const char *colon = sdp_scan_word(v, vend, ':');
    unsigned digits;
    pj_uint32_t value;
    unsigned *count;
    pjmedia_sdp_bandw **slots;
    pjmedia_sdp_bandw *b;

    if (colon == v || colon >= vend || *colon != ':')
        return fail(ctx, colon, PJMEDIA_SDP_EINBANDW);
    value = sdp_leading_u32(colon + 1, vend, &digits);
    if (digits == 0)
        return fail(ctx, colon + 1, PJMEDIA_SDP_EINBANDW);

    count = ctx->media ? &ctx->media->bandw_count : &ctx->ses->bandw_count;
    slots = ctx->media ? ctx->media->bandw : ctx->ses->bandw;
    if (*count >= PJMEDIA_MAX_SDP_BANDW)
        return PJ_SUCCESS;   /* room for four per level; further lines are ignored */
    b = PJ_POOL_ALLOC_T(ctx->pool, pjmedia_sdp_bandw);
    if (!b)
        return PJ_ENOMEM;
    b->modifier = sdp_str(v, colon);
    b->value = value;
    slots[(*count)++] = b;
    return PJ_SUCCESS;
}

static pj_status_t parse_media(parse_ctx *ctx, const char *v, const char *vend)
{
    pjmedia_sdp_media *m;
    const char *cur, *b;
    pj_int64_t port;

    m = PJ_POOL_ZALLOC_T(ctx->pool, pjmedia_sdp_media);
    if (!m)
        return PJ_ENOMEM;

    /* The fields are separated by spaces: a tab is no separator here. */
    cur = sdp_scan_word(v, vend, 0);
    if (cur == v)
        return fail(ctx, v, PJMEDIA_SDP_EINMEDIA);
    m->desc.media = sdp_str(v, cur);

    if (cur >= vend || *cur != ' ')
        return fail(ctx, cur, PJMEDIA_SDP_EINMEDIA);
    b = ++cur;
    while (cur < vend && sdp_is_token(*cur))
        ++cur;
    port = sdp_strict_uint(b, cur, 65535);
    if (port < 0)
        return fail(ctx, b, PJMEDIA_SDP_EINMEDIA);
    m->desc.port = (pj_uint16_t)port;

    if (cur < vend && *cur == '/') {
        pj_int64_t count;
        b = ++cur;
        while (cur < vend && sdp_is_token(*cur))
            ++cur;
        count = sdp_strict_uint(b, cur, 0xFFFFFFFFu);
        if (count < 0)
            return fail(ctx, b, PJMEDIA_SDP_EINMEDIA);
        m->desc.port_count = (unsigned)count;
    }

    if (cur >= vend || *cur != ' ')
        return fail(ctx, cur, PJMEDIA_SDP_EINMEDIA);
    b = ++cur;
    cur = sdp_scan_word(cur, vend, 0);
    if (cur == b)
        return fail(ctx, b, PJMEDIA_SDP_EINMEDIA);
    m->desc.transport = sdp_str(b, cur);

    while (cur < vend) {
        if (*cur != ' ')
            return fail(ctx, cur, PJMEDIA_SDP_EINMEDIA);
        while (cur < vend && *cur == ' ')
            ++cur;
        if (cur == vend)
            break;
        b = cur;
        while (cur < vend && sdp_is_token(*cur))
            ++cur;
        if (cur == b)
            return fail(ctx, cur, PJMEDIA_SDP_EINMEDIA);
        if (m->desc.fmt_count < PJMEDIA_MAX_SDP_FMT) {
            m->desc.fmt[m->desc.fmt_count++] = sdp_str(b, cur);
        } else {
            PJ_LOG(2, (THIS_FILE, "Too many formats in SDP media line, format %.*s is ignored",
                       (int)(cur - b), b));
        }
    }

    /* Lines after an m= line beyond the limit belong to it and are dropped with it. */
    ctx->media = m;
    if (ctx->ses->media_count < PJMEDIA_MAX_SDP_MEDIA) {
        ctx->ses->media[ctx->ses->media_count++] = m;
    } else {
        PJ_LOG(2, (THIS_FILE, "Too many SDP media lines, media %.*s is ignored",
                   (int)m->desc.media.slen, m->desc.media.ptr));
    }
    return PJ_SUCCESS;
}

static pj_status_t parse_attribute(parse_ctx *ctx, const char *v, const char *vend)
{
    const char *cur = v;
    pjmedia_sdp_attr *a;
    unsigned *count;
    pjmedia_sdp_attr **slots;

    while (cur < vend && sdp_is_token(*cur))
        ++cur;
    if (cur == v)
        return fail(ctx, v, PJMEDIA_SDP_EINATTR);

    count = ctx->media ? &ctx->media->attr_count : &ctx->ses->attr_count;
    slots = ctx->media ? ctx->media->attr : ctx->ses->attr;
    if (*count >= PJMEDIA_MAX_SDP_ATTR)
        return PJ_SUCCESS;   /* the list is full: further attributes are dropped */

    a = PJ_POOL_ALLOC_T(ctx->pool, pjmedia_sdp_attr);
    if (!a)
        return PJ_ENOMEM;
    a->name = sdp_str(v, cur);
    /* The value is the rest of the line, after the ':' when there is one. */
    if (cur < vend && *cur == ':')
        ++cur;
    if (cur < vend) {
        a->value = sdp_str(cur, vend);
    } else {
        a->value.ptr = NULL;
        a->value.slen = 0;
    }
    slots[(*count)++] = a;
    return PJ_SUCCESS;
}

/* Lines this parser does not know (i=, u=, e=, p=, k=, r=, z=, ...) are skipped. */
static pj_status_t parse_ignored(parse_ctx *ctx, const char *v, const char *vend)
{
    PJ_UNUSED_ARG(ctx);
    PJ_UNUSED_ARG(v);
    PJ_UNUSED_ARG(vend);
    return PJ_SUCCESS;
}

typedef struct line_kind {
    line_parser parse;
    pj_status_t error;       /* status of a malformed line of this kind */
    pj_bool_t   may_end_input; /* the last line may end without CR/LF */
} line_kind;

static line_kind kind_of(char letter)
{
    line_kind k;
    k.may_end_input = PJ_TRUE;
    switch (letter) {
    case 'v': k.parse = &parse_version;    k.error = PJMEDIA_SDP_EINVER;    break;
    case 'o': k.parse = &parse_origin;     k.error = PJMEDIA_SDP_EINORIGIN; break;
    case 'c': k.parse = &parse_connection; k.error = PJMEDIA_SDP_EINCONN;   break;
    case 't': k.parse = &parse_time;       k.error = PJMEDIA_SDP_EINTIME;   break;
    case 'b': k.parse = &parse_bandwidth;  k.error = PJMEDIA_SDP_EINBANDW;  break;
    case 'm': k.parse = &parse_media;      k.error = PJMEDIA_SDP_EINMEDIA;  break;
    case 'a': k.parse = &parse_attribute;  k.error = PJMEDIA_SDP_EINATTR;   break;
    case 's':
        k.parse = &parse_name;
        k.error = PJMEDIA_SDP_EINSDP;
        k.may_end_input = PJ_FALSE;
        break;
    default:
        k.parse = &parse_ignored;
        k.error = PJMEDIA_SDP_EINSDP;
        k.may_end_input = PJ_FALSE;
        break;
    }
    return k;
}

static int is_direction(const pj_str_t *name, pj_bool_t with_sendrecv)
{
    return sdp_eq_cstr(name, "sendonly") || sdp_eq_cstr(name, "recvonly") || sdp_eq_cstr(name, "inactive") ||
           (with_sendrecv && sdp_eq_cstr(name, "sendrecv"));
}

/* A session-level sendonly/recvonly/inactive applies to every media line without a direction of
 * its own: the first one moves there (the session keeps any further one), so that users only
 * need to look at the media level. */
static pj_status_t push_down_direction(pj_pool_t *pool, pjmedia_sdp_session *ses)
{
    const pjmedia_sdp_attr *dir = NULL;
    unsigned i, j;

    for (i = 0; i < ses->attr_count && !dir; ++i) {
        if (is_direction(&ses->attr[i]->name, PJ_FALSE))
            dir = ses->attr[i];
    }
    if (!dir)
        return PJ_SUCCESS;
    for (j = i; j < ses->attr_count; ++j)
        ses->attr[j - 1] = ses->attr[j];
    ses->attr[--ses->attr_count] = NULL;

    for (i = 0; i < ses->media_count; ++i) {
        pjmedia_sdp_media *m = ses->media[i];
        pjmedia_sdp_attr *copy;
        pj_bool_t has_dir = PJ_FALSE;
        for (j = 0; j < m->attr_count && !has_dir; ++j)
            has_dir = is_direction(&m->attr[j]->name, PJ_TRUE);
        if (has_dir || m->attr_count >= PJMEDIA_MAX_SDP_ATTR)
            continue;
        copy = PJ_POOL_ALLOC_T(pool, pjmedia_sdp_attr);
        if (!copy)
            return PJ_ENOMEM;
        *copy = *dir;
        m->attr[m->attr_count++] = copy;
    }
    return PJ_SUCCESS;
}

/* Consumes one line end (CR, LF or CRLF) at p. */
static const char *skip_newline(const char *p, const char *end)
{
    if (p < end && *p == '\r')
        ++p;
    if (p < end && *p == '\n')
        ++p;
    return p;
}

PJ_DEF(pj_status_t) pjmedia_sdp_parse(pj_pool_t *pool, char *buf, pj_size_t len,
                                      pjmedia_sdp_session **p_sdp)
{
    parse_ctx ctx;
    const char *p, *end, *line_start;
    int line = 1;
    pj_status_t status = PJ_SUCCESS;

    PJ_ASSERT_RETURN(p_sdp, PJ_EINVAL);
    *p_sdp = NULL;
    /* Empty text is an empty session. */
    PJ_ASSERT_RETURN(pool && buf, PJ_EINVAL);

    memset(&ctx, 0, sizeof(ctx));
    ctx.pool = pool;
    ctx.ses = PJ_POOL_ZALLOC_T(pool, pjmedia_sdp_session);
    if (!ctx.ses)
        return PJ_ENOMEM;

    p = buf;
    end = buf + len;
    while (p < end && (*p == '\r' || *p == '\n')) {
        p = skip_newline(p, end);
        ++line;
    }

    while (p < end) {
        const char *eol;
        line_kind kind;

        line_start = p;
        if (*p == '\r' || *p == '\n') {
            /* An empty line is only accepted as trailing garbage. */
            while (p < end && (*p == '\r' || *p == '\n')) {
                p = skip_newline(p, end);
                ++line;
            }
            if (p < end) {
                line_start = p;
                ctx.err_pos = p;
                status = PJMEDIA_SDP_EINSDP;
                goto on_error;
            }
            break;
        }

        eol = sdp_find_eol(p, end);

        if (*p < 'a' || *p > 'z') {
            ctx.err_pos = p;
            status = PJMEDIA_SDP_EINSDP;
            goto on_error;
        }
        kind = kind_of(*p);
        if (eol - p < 2 || p[1] != '=') {
            ctx.err_pos = p + 1;
            status = kind.error;
            goto on_error;
        }
        if (eol + 1 < end && eol[0] == '\r' && eol[1] != '\n') {
            /* A CR ends a line only before its LF. */
            ctx.err_pos = eol;
            status = kind.error;
            goto on_error;
        }
        if (eol == end && !kind.may_end_input) {
            ctx.err_pos = eol;
            status = kind.error;
            goto on_error;
        }
        status = kind.parse(&ctx, p + 2, eol);
        if (status != PJ_SUCCESS)
            goto on_error;

        p = skip_newline(eol, end);
        ++line;
    }

    status = push_down_direction(pool, ctx.ses);
    if (status != PJ_SUCCESS)
        return status;
    *p_sdp = ctx.ses;
    return PJ_SUCCESS;

on_error:
    {
        char errmsg[PJ_ERR_MSG_SIZE];
        int col = ctx.err_pos ? (int)(ctx.err_pos - line_start) + 1 : 1;
        pj_strerror(status, errmsg, sizeof(errmsg));
        PJ_LOG(4, (THIS_FILE, "Error parsing SDP in line %d col %d: %s", line, col, errmsg));
    }
    return status;
}
