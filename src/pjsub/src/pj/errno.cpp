/*
 * Turns status codes into text and keeps the registry of handlers that explain user-range codes.
 * pj_strerror chooses the source by range: success, codes below the error base, the library's own
 * table (text followed by its symbol), the OS errno text, and then the first registered handler
 * whose half-open range holds the code. Registration, lookup and clearing share one mutex, and the
 * chosen handler is called after that lock is released. The OS error accessors map errno into and
 * out of the system range, and the perror family logs a formatted title followed by the code's
 * text.
 */
#include <pj/errno.h>
#include <pj/string.h>

#include "internal/errtext.h"
#include "internal/pjlib_state.h"

#include <errno.h>
#include <mutex>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

// Each entry expands to the code, its symbol as a string and its text; pjsub_err_lookup scans the
// table linearly.
const pjsub_err_entry kPjlibErrors[] = {
    PJSUB_ERR_ENTRY(PJ_EUNKNOWN, "Unknown Error"),
    PJSUB_ERR_ENTRY(PJ_EPENDING, "Pending operation"),
    PJSUB_ERR_ENTRY(PJ_ETOOMANYCONN, "Too many connecting sockets"),
    PJSUB_ERR_ENTRY(PJ_EINVAL, "Invalid value or argument"),
    PJSUB_ERR_ENTRY(PJ_ENAMETOOLONG, "Name too long"),
    PJSUB_ERR_ENTRY(PJ_ENOTFOUND, "Not found"),
    PJSUB_ERR_ENTRY(PJ_ENOMEM, "Not enough memory"),
    PJSUB_ERR_ENTRY(PJ_EBUG, "BUG DETECTED!"),
    PJSUB_ERR_ENTRY(PJ_ETIMEDOUT, "Operation timed out"),
    PJSUB_ERR_ENTRY(PJ_ETOOMANY, "Too many objects of the specified type"),
    PJSUB_ERR_ENTRY(PJ_EBUSY, "Object is busy"),
    PJSUB_ERR_ENTRY(PJ_ENOTSUP, "Option/operation is not supported"),
    PJSUB_ERR_ENTRY(PJ_EINVALIDOP, "Invalid operation"),
    PJSUB_ERR_ENTRY(PJ_ECANCELLED, "Operation cancelled"),
    PJSUB_ERR_ENTRY(PJ_EEXISTS, "Object already exists"),
    PJSUB_ERR_ENTRY(PJ_EEOF, "End of file"),
    PJSUB_ERR_ENTRY(PJ_ETOOBIG, "Size is too big"),
    PJSUB_ERR_ENTRY(PJ_ERESOLVE, "gethostbyname() has returned error"),
    PJSUB_ERR_ENTRY(PJ_ETOOSMALL, "Size is too short"),
    PJSUB_ERR_ENTRY(PJ_EIGNORED, "Ignored"),
    PJSUB_ERR_ENTRY(PJ_EIPV6NOTSUP, "IPv6 is not supported"),
    PJSUB_ERR_ENTRY(PJ_EAFNOTSUP, "Unsupported address family"),
    PJSUB_ERR_ENTRY(PJ_EGONE, "Object no longer exists"),
    PJSUB_ERR_ENTRY(PJ_ESOCKETSTOP, "Socket is in bad state"),
};

struct Handler {
    pj_status_t start;
    pj_status_t end;    // exclusive
    pj_error_callback func;
};

std::mutex g_handlerMutex;
Handler g_handlers[PJLIB_MAX_ERR_MSG_HANDLER];
unsigned g_handlerCount = 0;

// vsnprintf cuts the text at bufsize-1 and terminates it, so slen is the kept length, never the
// untruncated one; bufsize must be at least 1.
pj_str_t FormatInto(char *buf, pj_size_t bufsize, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, bufsize, fmt, ap);
    va_end(ap);
    pj_str_t s;
    s.ptr = buf;
    s.slen = (pj_ssize_t)strlen(buf);
    return s;
}

pj_str_t OsErrorText(int oserr, char *buf, pj_size_t bufsize)
{
    char tmp[256];
    // GNU strerror_r may return a static string instead of filling tmp.
    const char *text = strerror_r(oserr, tmp, sizeof(tmp));
    if (!text || !*text)
        return FormatInto(buf, bufsize, "Unknown native error %d", oserr);
    return FormatInto(buf, bufsize, "%s", text);
}

} // namespace

// The first match wins. For example, PJ_ENOTFOUND gives "Not found (PJ_ENOTFOUND)"; a code missing
// from the table is printed through unknown_fmt, which must hold exactly one %d.
extern "C" pj_str_t pjsub_err_lookup(const pjsub_err_entry *table, pj_size_t count, pj_status_t code,
                                     const char *unknown_fmt, char *buf, pj_size_t bufsize)
{
    for (pj_size_t i = 0; i < count; ++i) {
        if (table[i].code == code)
            return FormatInto(buf, bufsize, "%s (%s)", table[i].text, table[i].symbol);
    }
    return FormatInto(buf, bufsize, unknown_fmt, code);
}

extern "C" pj_str_t pj_strerror(pj_status_t statcode, char *buf, pj_size_t bufsize)
{
    pj_str_t empty;
    empty.ptr = buf;
    empty.slen = 0;
    // With a NULL or zero-size buffer nothing can be written, so an empty string pointing at buf
    // is returned; a one-byte buffer gets only the terminator.
    if (!buf || bufsize == 0)
        return empty;
    if (bufsize == 1) {
        buf[0] = '\0';
        return empty;
    }

    if (statcode == PJ_SUCCESS)
        return FormatInto(buf, bufsize, "Success");
    if (statcode < PJ_ERRNO_START_STATUS)
        return FormatInto(buf, bufsize, "Unknown error %d", statcode);
    if (statcode < PJ_ERRNO_START_SYS)
        return pjsub_err_lookup(kPjlibErrors, PJ_ARRAY_SIZE(kPjlibErrors), statcode, "Unknown pjlib error %d",
                                buf, bufsize);
    if (statcode < PJ_ERRNO_START_USER)
        return OsErrorText(PJ_STATUS_TO_OS(statcode), buf, bufsize);

    // Only codes from PJ_ERRNO_START_USER upward reach this point. The function pointer is copied
    // under the lock and called outside it, so a handler may itself call pj_strerror or
    // pj_register_strerror without deadlocking.
    pj_error_callback func = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_handlerMutex);
        for (unsigned i = 0; i < g_handlerCount; ++i) {
            if (statcode >= g_handlers[i].start && statcode < g_handlers[i].end) {
                func = g_handlers[i].func;
                break;
            }
        }
    }
    if (func) {
        pj_str_t s = func(statcode, buf, bufsize);
        // Keep the promise of a NUL-terminated text inside buf whatever the handler did.
        if (s.ptr != buf || s.slen < 0 || (pj_size_t)s.slen >= bufsize) {
            // For example, with bufsize 80 a handler reporting slen 120 is cut to 79 bytes, text
            // it left outside buf is moved in first, and a negative slen becomes 0.
            pj_size_t n = s.slen > 0 ? (pj_size_t)s.slen : 0;
            if (n >= bufsize)
                n = bufsize - 1;
            if (s.ptr != buf && n)
                memmove(buf, s.ptr, n);
            s.ptr = buf;
            s.slen = (pj_ssize_t)n;
        }
        buf[s.slen] = '\0';
        return s;
    }
    return FormatInto(buf, bufsize, "Unknown error %d", statcode);
}

extern "C" pj_status_t pj_register_strerror(pj_status_t start, pj_status_t space, pj_error_callback f)
{
    // space must be positive. Ranges starting below PJ_ERRNO_START_USER belong to the library and
    // the OS and are refused as existing.
    if (!f || space <= 0)
        return PJ_EINVAL;
    if (start < PJ_ERRNO_START_USER)
        return PJ_EEXISTS;

    std::lock_guard<std::mutex> lock(g_handlerMutex);
    for (unsigned i = 0; i < g_handlerCount; ++i) {
        const Handler& h = g_handlers[i];
        // Registering the exact same range and function again succeeds without adding a copy. Any
        // other overlap of the half-open ranges fails; for example, [1000,1100) against start 1050
        // and space 100 returns PJ_EEXISTS.
        if (h.start == start && h.end == start + space && h.func == f)
            return PJ_SUCCESS;
        if (start < h.end && h.start < start + space)
            return PJ_EEXISTS;
    }
    // The table is fixed at PJLIB_MAX_ERR_MSG_HANDLER entries, and entries leave it only through
    // pjsub_errno_clear_handlers.
    if (g_handlerCount >= PJ_ARRAY_SIZE(g_handlers))
        return PJ_ETOOMANY;
    g_handlers[g_handlerCount++] = Handler{start, start + space, f};
    return PJ_SUCCESS;
}

void pjsub_errno_clear_handlers(void)
{
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    // Resetting the count drops every registration at once; the old entries are left to be
    // overwritten.
    g_handlerCount = 0;
}

extern "C" pj_status_t pj_get_os_error(void)
{
    return PJ_STATUS_FROM_OS(errno);
}

extern "C" void pj_set_os_error(pj_status_t code)
{
    // Codes in the system range are converted back to the raw errno; smaller values are stored as
    // given.
    errno = code >= PJ_ERRNO_START_SYS ? PJ_STATUS_TO_OS(code) : code;
}

extern "C" pj_status_t pj_get_netos_error(void)
{
    // Sockets report through errno as well, so the network variants match the plain OS ones.
    return PJ_STATUS_FROM_OS(errno);
}

extern "C" void pj_set_netos_error(pj_status_t code)
{
    pj_set_os_error(code);
}

namespace {

// The title is formatted first, then the status text into a buffer twice PJ_ERR_MSG_SIZE; both are
// cut to fit rather than overflowing. Levels above 5 and negative levels log at level 6.
void PerrorV(int level, const char *sender, pj_status_t status, const char *title_fmt, va_list ap)
{
    char title[PJ_LOG_MAX_SIZE];
    vsnprintf(title, sizeof(title), title_fmt, ap);
    char err[PJ_ERR_MSG_SIZE * 2];
    pj_strerror(status, err, sizeof(err));
    switch (level) {
    case 0: pj_log_0(sender, "%s: %s", title, err); break;
    case 1: pj_log_1(sender, "%s: %s", title, err); break;
    case 2: pj_log_2(sender, "%s: %s", title, err); break;
    case 3: pj_log_3(sender, "%s: %s", title, err); break;
    case 4: pj_log_4(sender, "%s: %s", title, err); break;
    case 5: pj_log_5(sender, "%s: %s", title, err); break;
    default: pj_log_6(sender, "%s: %s", title, err); break;
    }
}

} // namespace

// Generates pj_perror_1 through pj_perror_6, each a fixed-level wrapper around PerrorV.
#define PJSUB_DEFINE_PERROR(n)                                                                   \
    extern "C" void pj_perror_##n(const char *sender, pj_status_t status, const char *title_fmt, ...) \
    {                                                                                            \
        va_list ap;                                                                              \
        va_start(ap, title_fmt);                                                                 \
        PerrorV(n, sender, status, title_fmt, ap);                                               \
        va_end(ap);                                                                              \
    }

PJSUB_DEFINE_PERROR(1)
PJSUB_DEFINE_PERROR(2)
PJSUB_DEFINE_PERROR(3)
PJSUB_DEFINE_PERROR(4)
PJSUB_DEFINE_PERROR(5)
PJSUB_DEFINE_PERROR(6)

extern "C" void pj_perror(int log_level, const char *sender, pj_status_t status, const char *title_fmt, ...)
{
    va_list ap;
    va_start(ap, title_fmt);
    PerrorV(log_level, sender, status, title_fmt, ap);
    va_end(ap);
}
