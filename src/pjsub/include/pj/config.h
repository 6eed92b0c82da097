/* Build configuration of the media subset's base library. */
#ifndef __PJ_CONFIG_H__
#define __PJ_CONFIG_H__

#include <stddef.h>

#ifdef __cplusplus
#  define PJ_BEGIN_DECL extern "C" {
#  define PJ_END_DECL   }
#else
#  define PJ_BEGIN_DECL
#  define PJ_END_DECL
#endif

#define PJ_DECL(type)       type
#define PJ_DEF(type)        type
#define PJ_IDECL(type)      static inline type
#define PJ_IDEF(type)       static inline type
#define PJ_INLINE(type)     static inline type
#define PJ_DECL_NO_RETURN(type) type
#define PJ_DECL_DATA(type)  extern type
#define PJ_DEF_DATA(type)   type

#if defined(_WIN32)
#  define PJ_WIN32 1
#else
#  define PJ_LINUX 1
#endif

/* Little endian on every target this subset is built for. */
#define PJ_IS_LITTLE_ENDIAN 1
#define PJ_IS_BIG_ENDIAN    0

/* Highest log level compiled in; calls above it vanish at compile time. */
#ifndef PJ_LOG_MAX_LEVEL
#  define PJ_LOG_MAX_LEVEL 5
#endif

/* Longest formatted log line; longer texts are cut. */
#ifndef PJ_LOG_MAX_SIZE
#  define PJ_LOG_MAX_SIZE 4000
#endif

/* Width of the right-aligned sender field of a log line. */
#ifndef PJ_LOG_SENDER_WIDTH
#  if defined(__LP64__) || defined(_WIN64)
#    define PJ_LOG_SENDER_WIDTH 22
#  else
#    define PJ_LOG_SENDER_WIDTH 14
#  endif
#endif

#ifndef PJ_LOG_THREAD_WIDTH
#  define PJ_LOG_THREAD_WIDTH 12
#endif

#ifndef PJ_LOG_INDENT_SIZE
#  define PJ_LOG_INDENT_SIZE 1
#endif

#ifndef PJ_LOG_INDENT_CHAR
#  define PJ_LOG_INDENT_CHAR '.'
#endif

#define PJ_MAX_OBJ_NAME      32
#define PJ_MAX_HOSTNAME      128
#define PJ_ERR_MSG_SIZE      80
#define PJ_MAX_EXCEPTION_ID  16
#define PJ_HAS_IPV6          1
#define PJ_HAS_THREADS       1
#define PJ_POOL_ALIGNMENT    8
#define PJ_THREAD_DEFAULT_STACK_SIZE 8192
#define PJ_HAS_HIGH_RES_TIMER 1
#define PJ_TIMESTAMP_FREQ_NANO 1
#define PJ_MAX_SOCKOPT_PARAMS 4
#define PJ_IOQUEUE_MAX_HANDLES 1024

/* Size of the caching pool's free-list table (kept for layout, unused). */
#define PJ_CACHING_POOL_ARRAY_SIZE 16

/* Room for registered strerror handlers. */
#define PJLIB_MAX_ERR_MSG_HANDLER 10

/* Argument checks return their code; aborting is only for the subset's own debug tests. */
#ifndef PJ_ENABLE_EXTRA_CHECK
#  define PJ_ENABLE_EXTRA_CHECK 1
#endif

#define PJ_VERSION "2.4.5-pjsub"

#endif /* __PJ_CONFIG_H__ */
