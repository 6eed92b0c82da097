/* Threads, mutexes, time and timestamps. */
#ifndef __PJ_OS_H__
#define __PJ_OS_H__

#include <pj/types.h>

PJ_BEGIN_DECL

/* Storage a foreign thread lends to pj_thread_register; must outlive its use of the library. */
typedef long pj_thread_desc[64];

typedef int (pj_thread_proc)(void *arg);

enum pj_thread_create_flags {
    PJ_THREAD_SUSPENDED = 1
};

/* Register the calling thread (again: renames it). Threads that skip this are registered on first use. */
PJ_DECL(pj_status_t) pj_thread_register(const char *thread_name, pj_thread_desc desc, pj_thread_t **thread);
PJ_DECL(pj_bool_t) pj_thread_is_registered(void);
PJ_DECL(pj_thread_t*) pj_thread_this(void);
PJ_DECL(const char*) pj_thread_get_name(pj_thread_t *thread);
/* OS thread handle (a pthread_t) of a thread created or registered here. */
PJ_DECL(void*) pj_thread_get_os_handle(pj_thread_t *thread);
/* Name may contain "%p" (replaced by the thread object's address). */
PJ_DECL(pj_status_t) pj_thread_create(pj_pool_t *pool, const char *thread_name, pj_thread_proc *proc, void *arg,
                                      pj_size_t stack_size, unsigned flags, pj_thread_t **thread);
PJ_DECL(pj_status_t) pj_thread_resume(pj_thread_t *thread);
PJ_DECL(pj_status_t) pj_thread_join(pj_thread_t *thread);
/* A thread not joined yet is detached (it finishes on its own); the memory belongs to the pool. */
PJ_DECL(pj_status_t) pj_thread_destroy(pj_thread_t *thread);
PJ_DECL(pj_status_t) pj_thread_sleep(unsigned msec);
PJ_DECL(pj_uint32_t) pj_getpid(void);

/* Non-recursive and recursive mutexes; the control block lives in the pool. */
typedef enum pj_mutex_type_e {
    PJ_MUTEX_DEFAULT,
    PJ_MUTEX_SIMPLE,
    PJ_MUTEX_RECURSE
} pj_mutex_type_e;

PJ_DECL(pj_status_t) pj_mutex_create(pj_pool_t *pool, const char *name, int type, pj_mutex_t **mutex);
PJ_DECL(pj_status_t) pj_mutex_create_simple(pj_pool_t *pool, const char *name, pj_mutex_t **mutex);
PJ_DECL(pj_status_t) pj_mutex_create_recursive(pj_pool_t *pool, const char *name, pj_mutex_t **mutex);
PJ_DECL(pj_status_t) pj_mutex_lock(pj_mutex_t *mutex);
/* PJ_EBUSY (or the OS code) when held elsewhere. */
PJ_DECL(pj_status_t) pj_mutex_trylock(pj_mutex_t *mutex);
PJ_DECL(pj_status_t) pj_mutex_unlock(pj_mutex_t *mutex);
/* After destroy, lock and unlock return PJ_EINVALIDOP. */
PJ_DECL(pj_status_t) pj_mutex_destroy(pj_mutex_t *mutex);
PJ_DECL(pj_bool_t) pj_mutex_is_locked(pj_mutex_t *mutex);

/* One process-wide recursive lock. */
PJ_DECL(void) pj_enter_critical_section(void);
PJ_DECL(void) pj_leave_critical_section(void);

/* Atomic counter. */
PJ_DECL(pj_status_t) pj_atomic_create(pj_pool_t *pool, pj_atomic_value_t initial, pj_atomic_t **atomic);
PJ_DECL(pj_status_t) pj_atomic_destroy(pj_atomic_t *atomic);
PJ_DECL(void) pj_atomic_set(pj_atomic_t *atomic, pj_atomic_value_t value);
PJ_DECL(pj_atomic_value_t) pj_atomic_get(pj_atomic_t *atomic);
PJ_DECL(void) pj_atomic_inc(pj_atomic_t *atomic);
PJ_DECL(pj_atomic_value_t) pj_atomic_inc_and_get(pj_atomic_t *atomic);
PJ_DECL(void) pj_atomic_dec(pj_atomic_t *atomic);
PJ_DECL(pj_atomic_value_t) pj_atomic_dec_and_get(pj_atomic_t *atomic);
PJ_DECL(void) pj_atomic_add(pj_atomic_t *atomic, pj_atomic_value_t value);
PJ_DECL(pj_atomic_value_t) pj_atomic_add_and_get(pj_atomic_t *atomic, pj_atomic_value_t value);

/* Wall clock. */
PJ_DECL(pj_status_t) pj_gettimeofday(pj_time_val *tv);
PJ_DECL(pj_status_t) pj_time_decode(const pj_time_val *tv, pj_parsed_time *pt);
PJ_DECL(pj_status_t) pj_time_local_to_gmt(pj_time_val *tv);
PJ_DECL(pj_status_t) pj_time_gmt_to_local(pj_time_val *tv);
/* Monotonic milliseconds since an arbitrary origin. */
PJ_DECL(pj_status_t) pj_gettickcount(pj_time_val *tv);

/* Monotonic high resolution timestamps; the frequency is 1e9 (nanoseconds). */
PJ_DECL(pj_status_t) pj_get_timestamp(pj_timestamp *ts);
PJ_DECL(pj_status_t) pj_get_timestamp_freq(pj_timestamp *freq);
PJ_DECL(pj_time_val) pj_elapsed_time(const pj_timestamp *start, const pj_timestamp *stop);
PJ_DECL(pj_uint32_t) pj_elapsed_msec(const pj_timestamp *start, const pj_timestamp *stop);
PJ_DECL(pj_uint64_t) pj_elapsed_msec64(const pj_timestamp *start, const pj_timestamp *stop);
PJ_DECL(pj_uint32_t) pj_elapsed_usec(const pj_timestamp *start, const pj_timestamp *stop);
PJ_DECL(pj_uint32_t) pj_elapsed_nanosec(const pj_timestamp *start, const pj_timestamp *stop);
PJ_DECL(pj_uint32_t) pj_elapsed_cycle(const pj_timestamp *start, const pj_timestamp *stop);

PJ_INLINE(void) pj_set_timestamp32(pj_timestamp *t, pj_uint32_t hi, pj_uint32_t lo)
{
    t->u64 = ((pj_uint64_t)hi << 32) | lo;
}

PJ_INLINE(int) pj_cmp_timestamp(const pj_timestamp *t1, const pj_timestamp *t2)
{
    return t1->u64 < t2->u64 ? -1 : (t1->u64 > t2->u64 ? 1 : 0);
}

PJ_INLINE(void) pj_add_timestamp(pj_timestamp *t1, const pj_timestamp *t2) { t1->u64 += t2->u64; }
PJ_INLINE(void) pj_add_timestamp32(pj_timestamp *t1, pj_uint32_t t2) { t1->u64 += t2; }
PJ_INLINE(void) pj_sub_timestamp(pj_timestamp *t1, const pj_timestamp *t2) { t1->u64 -= t2->u64; }
PJ_INLINE(void) pj_sub_timestamp32(pj_timestamp *t1, pj_uint32_t t2) { t1->u64 -= t2; }
PJ_INLINE(pj_int32_t) pj_timestamp_diff32(const pj_timestamp *t1, const pj_timestamp *t2)
{
    return (pj_int32_t)(t2->u64 - t1->u64);
}

PJ_END_DECL

#endif /* __PJ_OS_H__ */
