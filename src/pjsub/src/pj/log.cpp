/*
 * Formats and sends out log lines. pj_log drops messages above the global level, then builds a
 * prefix from the decoration bits (level text, date and time, sender, thread name, thread-switch
 * mark, indent) in a fixed stack buffer. It appends the formatted message and the line end, then
 * hands the result to the installed writer, which writes to stdout by default. Level, decoration,
 * writer and colours are process-wide atomics. The reentrancy flag and indent depth are per
 * thread, so pushing or popping indent only affects the calling thread's lines.
 */
#include <pj/log.h>
#include <pj/os.h>
#include <pj/string.h>

#include <atomic>
#include <stdio.h>
#include <string.h>

namespace {

std::atomic<int> g_level{PJ_LOG_MAX_LEVEL};
std::atomic<unsigned> g_decor{PJ_LOG_HAS_TIME | PJ_LOG_HAS_MICRO_SEC | PJ_LOG_HAS_SENDER | PJ_LOG_HAS_NEWLINE |
                              PJ_LOG_HAS_SPACE | PJ_LOG_HAS_THREAD_SWC | PJ_LOG_HAS_INDENT};
std::atomic<pj_log_func*> g_writer{&pj_log_write};
// Holds one colour per level 0 to 6; set and get ignore levels outside that range.
std::atomic<pj_color_t> g_colors[7];
// Records the thread that wrote the previous line, shared by all threads, for the thread-switch
// mark.
std::atomic<const void*> g_lastThread{nullptr};

thread_local bool t_inLog = false;
thread_local int t_indent = 0;

// Indexed by level after it is clamped to 0..6.
const char *const kLevelText[] = {"FATAL:", "ERROR:", " WARN:", " INFO:", "DEBUG:", "TRACE:", "DETRC:"};
const char *const kDayName[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Appends formatted text, never past end-1.
class LineBuilder {
public:
    // size must be at least 1 so the terminator fits; the buffer is kept NUL-terminated after
    // every append.
    LineBuilder(char *buf, size_t size) : m_buf(buf), m_size(size) { m_buf[0] = '\0'; }

    void Append(const char *text, size_t len)
    {
        // One byte is always kept for the terminator, so long text is cut rather than written past
        // the end.
        size_t room = m_size - 1 - m_len;
        if (len > room)
            len = room;
        memcpy(m_buf + m_len, text, len);
        m_len += len;
        m_buf[m_len] = '\0';
    }
    void Append(const char *text) { Append(text, strlen(text)); }
    void Repeat(char c, size_t count)
    {
        while (count-- > 0)
            Append(&c, 1);
    }
    void Format(const char *fmt, va_list ap)
    {
        size_t room = m_size - m_len;
        // vsnprintf returns the untruncated length. Example: with room 10 and n 25 it writes 9
        // characters plus NUL, so m_len grows by 9. A negative n adds nothing.
        int n = vsnprintf(m_buf + m_len, room, fmt, ap);
        if (n > 0)
            m_len += (size_t)n < room ? (size_t)n : room - 1;
    }
    size_t Length() const { return m_len; }
    size_t Room() const { return m_size - 1 - m_len; }

private:
    char *m_buf;
    size_t m_size;
    size_t m_len = 0;
};

void AppendNumber(LineBuilder& line, const char *fmt, int value)
{
    char tmp[16];
    snprintf(tmp, sizeof(tmp), fmt, value);
    line.Append(tmp);
}

void BuildPrefix(LineBuilder& line, unsigned decor, int level, const char *sender)
{
    if (decor & PJ_LOG_HAS_LEVEL_TEXT) {
        line.Append(kLevelText[level < 0 ? 0 : (level > 6 ? 6 : level)]);
        line.Append(" ");
    }
    if (decor & (PJ_LOG_HAS_DAY_NAME | PJ_LOG_HAS_YEAR | PJ_LOG_HAS_MONTH | PJ_LOG_HAS_DAY_OF_MON | PJ_LOG_HAS_TIME |
                 PJ_LOG_HAS_MICRO_SEC)) {
        pj_time_val now;
        pj_parsed_time pt;
        pj_gettimeofday(&now);
        pj_time_decode(&now, &pt);
        if (decor & PJ_LOG_HAS_DAY_NAME) {
            line.Append(kDayName[pt.wday % 7]);
            line.Append(" ");
        }
        if (decor & PJ_LOG_HAS_YEAR)
            AppendNumber(line, "%04d", pt.year);
        if (decor & PJ_LOG_HAS_MONTH)
            AppendNumber(line, (decor & PJ_LOG_HAS_YEAR) ? "-%02d" : "%02d", pt.mon + 1);
        if (decor & PJ_LOG_HAS_DAY_OF_MON)
            AppendNumber(line, (decor & (PJ_LOG_HAS_YEAR | PJ_LOG_HAS_MONTH)) ? "-%02d" : "%02d", pt.day);
        if ((decor & (PJ_LOG_HAS_YEAR | PJ_LOG_HAS_MONTH | PJ_LOG_HAS_DAY_OF_MON)) && (decor & PJ_LOG_HAS_TIME))
            line.Append(" ");
        if (decor & PJ_LOG_HAS_TIME) {
            AppendNumber(line, "%02d", pt.hour);
            AppendNumber(line, ":%02d", pt.min);
            AppendNumber(line, ":%02d", pt.sec);
        }
        if (decor & PJ_LOG_HAS_MICRO_SEC)
            AppendNumber(line, ".%03d", pt.msec);
    }
    if (decor & PJ_LOG_HAS_SENDER) {
        if (decor & PJ_LOG_HAS_SPACE)
            line.Append(" ");
        size_t len = sender ? strlen(sender) : 0;
        // The sender is right-aligned in a fixed-width column and cut to that width if it is
        // longer.
        if (len < PJ_LOG_SENDER_WIDTH)
            line.Repeat(' ', PJ_LOG_SENDER_WIDTH - len);
        line.Append(sender ? sender : "", len < PJ_LOG_SENDER_WIDTH ? len : PJ_LOG_SENDER_WIDTH);
    }
    if (decor & PJ_LOG_HAS_THREAD_ID) {
        const char *name = pj_thread_get_name(pj_thread_this());
        size_t len = strlen(name);
        line.Append(" ");
        if (len < PJ_LOG_THREAD_WIDTH)
            line.Repeat(' ', PJ_LOG_THREAD_WIDTH - len);
        line.Append(name, len < PJ_LOG_THREAD_WIDTH ? len : PJ_LOG_THREAD_WIDTH);
    }
    // One space separates the prefix from the message, unless there is no decoration or only the
    // newline bit is set.
    if (decor != 0 && decor != PJ_LOG_HAS_NEWLINE)
        line.Append(" ");
    if (decor & PJ_LOG_HAS_THREAD_SWC) {
        const void *self = pj_thread_this();
        // The atomic swap records this thread as the last writer. "!" marks a line whose previous
        // line came from another thread.
        const void *last = g_lastThread.exchange(self);
        line.Append(last != nullptr && last != self ? "!" : " ");
    }
    // Writes the indent depth times PJ_LOG_INDENT_SIZE characters, using the calling thread's
    // depth.
    if ((decor & PJ_LOG_HAS_INDENT) && t_indent > 0)
        line.Repeat(PJ_LOG_INDENT_CHAR, (size_t)t_indent * PJ_LOG_INDENT_SIZE);
}

} // namespace

extern "C" {

void pj_log_set_log_func(pj_log_func *func)
{
    g_writer.store(func);
}

pj_log_func *pj_log_get_log_func(void)
{
    return g_writer.load();
}

void pj_log_set_level(int level)
{
    g_level.store(level);
}

int pj_log_get_level(void)
{
    return g_level.load(std::memory_order_relaxed);
}

void pj_log_set_decor(unsigned decor)
{
    g_decor.store(decor);
}

unsigned pj_log_get_decor(void)
{
    return g_decor.load();
}

void pj_log_add_decor(unsigned decor)
{
    g_decor.fetch_or(decor);
}

void pj_log_set_color(int level, pj_color_t color)
{
    if (level >= 0 && level < 7)
        g_colors[level].store(color);
}

pj_color_t pj_log_get_color(int level)
{
    return level >= 0 && level < 7 ? g_colors[level].load() : 0;
}

void pj_log_push_indent(void)
{
    ++t_indent;
}

void pj_log_pop_indent(void)
{
    if (t_indent > 0)
        --t_indent;
}

void pj_log_write(int level, const char *buffer, int len)
{
    PJ_UNUSED_ARG(level);
    if (len > 0) {
        fwrite(buffer, 1, (size_t)len, stdout);
        fflush(stdout);
    }
}

void pj_log(const char *sender, int level, const char *format, va_list marker)
{
    if (level > pj_log_get_level())
        return;
    pj_log_func *writer = g_writer.load();
    // A log call made from inside the writer on the same thread is dropped.
    if (!writer || t_inLog)
        return;
    // The flag stays set for the whole build-and-write, so a writer that logs does not recurse
    // into pj_log.
    t_inLog = true;

    char buf[PJ_LOG_MAX_SIZE];
    unsigned decor = g_decor.load();
    // Keep room for the line end so that cutting never drops it.
    size_t lineEnd = ((decor & PJ_LOG_HAS_CR) ? 1 : 0) + ((decor & PJ_LOG_HAS_NEWLINE) ? 1 : 0);
    // Example with a 100-byte buffer and both CR and newline: the builder gets 98 bytes, so text
    // ends by index 96. '\r' and '\n' go at 97 and 98, and the terminator at 99.
    LineBuilder line(buf, sizeof(buf) - lineEnd);
    BuildPrefix(line, decor, level, sender);
    line.Format(format, marker);
    size_t len = line.Length();
    if (decor & PJ_LOG_HAS_CR)
        buf[len++] = '\r';
    if (decor & PJ_LOG_HAS_NEWLINE)
        buf[len++] = '\n';
    buf[len] = '\0';

    writer(level, buf, (int)len);
    t_inLog = false;
}

// Expands to pj_log_0 through pj_log_6, each forwarding its variadic arguments to pj_log at a
// fixed level.
#define PJSUB_DEFINE_LOG(n)                                 \
    void pj_log_##n(const char *sender, const char *format, ...) \
    {                                                       \
        va_list ap;                                         \
        va_start(ap, format);                               \
        pj_log(sender, n, format, ap);                      \
        va_end(ap);                                         \
    }

PJSUB_DEFINE_LOG(0)
PJSUB_DEFINE_LOG(1)
PJSUB_DEFINE_LOG(2)
PJSUB_DEFINE_LOG(3)
PJSUB_DEFINE_LOG(4)
PJSUB_DEFINE_LOG(5)
PJSUB_DEFINE_LOG(6)

} // extern "C"
