/* Basic types of the media subset's base library. */
#ifndef __PJ_TYPES_H__
#define __PJ_TYPES_H__

#include <pj/config.h>
#include <stddef.h>

PJ_BEGIN_DECL

typedef int                 pj_status_t;
/* Any non-zero value is true to C conditionals, and PJ_TRUE is only 1, so test a pj_bool_t for
   truth rather than comparing it with PJ_TRUE. */
typedef int                 pj_bool_t;

typedef signed char         pj_int8_t;
typedef unsigned char       pj_uint8_t;
typedef short               pj_int16_t;
typedef unsigned short      pj_uint16_t;
typedef int                 pj_int32_t;
typedef unsigned int        pj_uint32_t;
typedef long long           pj_int64_t;
typedef unsigned long long  pj_uint64_t;

typedef size_t              pj_size_t;
/* Signed counterpart of pj_size_t, used for pj_str_t lengths so that a length can come from a
   pointer difference, as pj_strset3 does with end - begin. */
typedef ptrdiff_t           pj_ssize_t;
typedef char                pj_char_t;
typedef pj_int64_t          pj_off_t;
typedef long                pj_sock_t;
typedef void                pj_sockaddr_t;
typedef void                pj_list_type;
typedef int                 pj_exception_id_t;
typedef unsigned int        pj_color_t;
typedef pj_int64_t          pj_highprec_t;

/* Functions returning pj_status_t use 0 for success, so any other value is an error code. */
enum { PJ_SUCCESS = 0 };
enum { PJ_TRUE = 1, PJ_FALSE = 0 };

/* Length-counted string, not NUL-terminated in general. */
typedef struct pj_str_t {
    char       *ptr;
    /* Number of bytes at ptr that belong to the string; a NUL after them, if there is one, is not
       counted. */
    pj_ssize_t  slen;
} pj_str_t;

/* 64-bit high resolution counter; lo/hi follow the little-endian layout. */
typedef union pj_timestamp {
    struct {
        pj_uint32_t lo;
        pj_uint32_t hi;
    } u32;
    /* u64 shares storage with u32, so lo is the low half of u64 only on little-endian targets. */
    pj_uint64_t u64;
} pj_timestamp;

typedef struct pj_time_val {
    long sec;
    /* Kept in [0, 1000) by pj_time_val_normalize; e.g. subtracting {2, 700} from {5, 200} gives
       {3, -500}, which is normalised to {2, 500}. */
    long msec;
} pj_time_val;

typedef struct pj_parsed_time {
    int wday;   /* 0 = Sunday */
    int day;    /* 1..31 */
    int mon;    /* 0..11 */
    int year;
    int sec;
    int min;
    int hour;
    int msec;
} pj_parsed_time;

/* Opaque objects. */
typedef struct pj_pool_t            pj_pool_t;
typedef struct pj_pool_factory      pj_pool_factory;
typedef struct pj_caching_pool      pj_caching_pool;
typedef struct pj_thread_t          pj_thread_t;
typedef struct pj_mutex_t           pj_mutex_t;
typedef struct pj_lock_t            pj_lock_t;
typedef struct pj_sem_t             pj_sem_t;
typedef struct pj_event_t           pj_event_t;
typedef struct pj_atomic_t          pj_atomic_t;
typedef struct pj_ioqueue_t         pj_ioqueue_t;
typedef struct pj_ioqueue_key_t     pj_ioqueue_key_t;
typedef struct pj_timer_heap_t      pj_timer_heap_t;
typedef struct pj_grp_lock_t        pj_grp_lock_t;
typedef long                        pj_atomic_value_t;

/* Only for true arrays: on a pointer it divides the pointer's size by the element size. */
#define PJ_ARRAY_SIZE(a)     (sizeof(a) / sizeof((a)[0]))
#define PJ_UNUSED_ARG(arg)   (void)(arg)
#define PJ_MAXINT32          0x7FFFFFFF
#define PJ_MAX_PATH          260
#define PJ_DECL_LIST_MEMBER(type)  type *prev; type *next

/* Normalise msec into [0, 1000) with the carry in sec. */
PJ_DECL(void) pj_time_val_normalize(pj_time_val *t);

#define PJ_TIME_VAL_MSEC(t)  ((t).sec * 1000 + (t).msec)
#define PJ_TIME_VAL_EQ(t1, t2)  ((t1).sec == (t2).sec && (t1).msec == (t2).msec)
/* Compares sec first, so both operands should be normalised: {1, 1500} would test less than {2, 0}
   although it is the later time. */
#define PJ_TIME_VAL_GT(t1, t2)  ((t1).sec > (t2).sec || ((t1).sec == (t2).sec && (t1).msec > (t2).msec))
#define PJ_TIME_VAL_GTE(t1, t2) (PJ_TIME_VAL_GT(t1, t2) || PJ_TIME_VAL_EQ(t1, t2))
#define PJ_TIME_VAL_LT(t1, t2)  (!(PJ_TIME_VAL_GTE(t1, t2)))
#define PJ_TIME_VAL_LTE(t1, t2) (!PJ_TIME_VAL_GT(t1, t2))
/* ADD and SUB change t1 in place and evaluate their arguments more than once, so pass plain
   lvalues without side effects. */
#define PJ_TIME_VAL_ADD(t1, t2) do { (t1).sec += (t2).sec; (t1).msec += (t2).msec; pj_time_val_normalize(&(t1)); } while (0)
#define PJ_TIME_VAL_SUB(t1, t2) do { (t1).sec -= (t2).sec; (t1).msec -= (t2).msec; pj_time_val_normalize(&(t1)); } while (0)

/* Reference-counted library start and stop (pjlib). */
PJ_DECL(pj_status_t) pj_init(void);
PJ_DECL(void) pj_shutdown(void);
/* Run func at the pj_shutdown that brings the count to zero, in reverse order of registration. */
PJ_DECL(pj_status_t) pj_atexit(void (*func)(void));

PJ_END_DECL

#endif /* __PJ_TYPES_H__ */
