/* Logging: one writer function for the whole process, levels 0..6, optional decoration. */
#ifndef __PJ_LOG_H__
#define __PJ_LOG_H__

#include <pj/types.h>
#include <stdarg.h>

PJ_BEGIN_DECL

enum pj_log_decoration {
    PJ_LOG_HAS_DAY_NAME   = 1,
    PJ_LOG_HAS_YEAR       = 2,
    PJ_LOG_HAS_MONTH      = 4,
    PJ_LOG_HAS_DAY_OF_MON = 8,
    PJ_LOG_HAS_TIME       = 16,
    PJ_LOG_HAS_MICRO_SEC  = 32,
    PJ_LOG_HAS_SENDER     = 64,
    PJ_LOG_HAS_NEWLINE    = 128,
    PJ_LOG_HAS_CR         = 256,
    PJ_LOG_HAS_SPACE      = 512,
    PJ_LOG_HAS_COLOR      = 1024,
    PJ_LOG_HAS_LEVEL_TEXT = 2048,
    PJ_LOG_HAS_THREAD_ID  = 4096,
    PJ_LOG_HAS_THREAD_SWC = 8192,
    PJ_LOG_HAS_INDENT     = 16384
};

/* Writer: called on the logging thread with the formatted line (no NUL counted in len). */
typedef void pj_log_func(int level, const char *data, int len);

/* NULL silences all output. The initial writer prints to stdout. */
PJ_DECL(void) pj_log_set_log_func(pj_log_func *func);
PJ_DECL(pj_log_func*) pj_log_get_log_func(void);

PJ_DECL(void) pj_log_set_level(int level);
PJ_DECL(int) pj_log_get_level(void);
PJ_DECL(void) pj_log_set_decor(unsigned decor);
PJ_DECL(unsigned) pj_log_get_decor(void);
PJ_DECL(void) pj_log_add_decor(unsigned decor);
PJ_DECL(void) pj_log_set_color(int level, pj_color_t color);
PJ_DECL(pj_color_t) pj_log_get_color(int level);

/* Indentation of later lines of the calling thread (PJ_LOG_HAS_INDENT). */
PJ_DECL(void) pj_log_push_indent(void);
PJ_DECL(void) pj_log_pop_indent(void);

/* The initial writer: prints the text to stdout. */
PJ_DECL(void) pj_log_write(int level, const char *buffer, int len);

/* Format and hand one line to the writer when level <= current level. */
PJ_DECL(void) pj_log(const char *sender, int level, const char *format, va_list marker);

PJ_DECL(void) pj_log_0(const char *sender, const char *format, ...);
PJ_DECL(void) pj_log_1(const char *sender, const char *format, ...);
PJ_DECL(void) pj_log_2(const char *sender, const char *format, ...);
PJ_DECL(void) pj_log_3(const char *sender, const char *format, ...);
PJ_DECL(void) pj_log_4(const char *sender, const char *format, ...);
PJ_DECL(void) pj_log_5(const char *sender, const char *format, ...);
PJ_DECL(void) pj_log_6(const char *sender, const char *format, ...);

/* PJ_LOG(4, ("sender", "format %d", value)); */
#define PJ_LOG(level, arg) \
    do { if ((level) <= pj_log_get_level()) { pj_log_wrapper_##level(arg); } } while (0)

#define pj_log_wrapper_0(arg) pj_log_0 arg
#define pj_log_wrapper_1(arg) pj_log_1 arg
#define pj_log_wrapper_2(arg) pj_log_2 arg
#define pj_log_wrapper_3(arg) pj_log_3 arg
#define pj_log_wrapper_4(arg) pj_log_4 arg
#if PJ_LOG_MAX_LEVEL >= 5
#  define pj_log_wrapper_5(arg) pj_log_5 arg
#else
#  define pj_log_wrapper_5(arg)
#endif
#if PJ_LOG_MAX_LEVEL >= 6
#  define pj_log_wrapper_6(arg) pj_log_6 arg
#else
#  define pj_log_wrapper_6(arg)
#endif

PJ_END_DECL

#endif /* __PJ_LOG_H__ */
