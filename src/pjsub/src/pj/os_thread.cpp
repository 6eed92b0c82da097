/*
 * Keeps one pj_thread_t record per thread, reached through a thread-local pointer. Records made by
 * pj_thread_create are pool-allocated and run ThreadMain on a new pthread. Registered and
 * auto-registered records live inside caller-supplied or thread-local pj_thread_desc buffers. A
 * global epoch, raised by each init and shutdown, makes registrations from an earlier cycle stale,
 * and pj_thread_this then replaces them with a fresh record; created threads never go stale. A new
 * thread waits on a suspend flag, under a mutex and condition variable, before running its
 * procedure.
 */
#include <pj/os.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/pool.h>
#include <pj/string.h>

#include "internal/objname.h"
#include "internal/pjlib_state.h"

#include <atomic>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

struct pj_thread_t {
    char            obj_name[PJ_MAX_OBJ_NAME];
    pthread_t       thread;
    pj_thread_proc *proc;
    void           *arg;
    unsigned        epoch;          /* init cycle this registration belongs to */
    int             created;        /* started by pj_thread_create */
    int             joined;
    int             registered;     /* explicitly registered or created, not just auto-registered */
    pthread_mutex_t suspend_mutex;
    pthread_cond_t  suspend_cond;
    int             suspended;
};

// Registration builds the record inside the caller's pj_thread_desc buffer, so the record must fit
// in it.
static_assert(sizeof(pj_thread_t) <= sizeof(pj_thread_desc), "pj_thread_desc too small");

namespace {

// A new init cycle invalidates every registration of the previous one.
std::atomic<unsigned> g_epoch{1};
pj_thread_desc g_mainDesc;
// Points to the calling thread's record; set by registration, ThreadMain and pj_thread_this.
thread_local pj_thread_t *t_current = nullptr;
// Per-thread storage for records made for threads that never registered.
thread_local pj_thread_desc t_autoDesc;

void SetName(pj_thread_t *thread, const char *name, const void *addr)
{
    // An empty name is treated as absent, which gives "thr" followed by the record's address.
    pjsub_format_obj_name(thread->obj_name, sizeof(thread->obj_name), name && *name ? name : nullptr, "thr%p", addr);
}

void InitRecord(pj_thread_t *thread, const char *name)
{
    memset(thread, 0, sizeof(*thread));
    SetName(thread, name, thread);
    thread->thread = pthread_self();
    thread->epoch = g_epoch.load();
}

void *ThreadMain(void *arg)
{
    pj_thread_t *thread = static_cast<pj_thread_t*>(arg);
    t_current = thread;
    char osName[16];
    pjsub_copy_cut(osName, sizeof(osName), thread->obj_name);
    // Linux thread names hold at most 15 characters plus the terminator, so the name is first cut
    // into a 16-byte buffer.
    pthread_setname_np(pthread_self(), osName);

    pthread_mutex_lock(&thread->suspend_mutex);
    // The loop guards against spurious wake-ups; pj_thread_resume clears the flag under the same
    // mutex.
    while (thread->suspended)
        pthread_cond_wait(&thread->suspend_cond, &thread->suspend_mutex);
    pthread_mutex_unlock(&thread->suspend_mutex);

    int result = thread->proc(thread->arg);
    // The procedure's int result travels back through the void* return value, which pj_thread_join
    // does not read.
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

} // namespace

extern "C" pj_status_t pjsub_thread_init(void)
{
    // Raising the epoch first makes registrations from a previous init cycle stale before "main"
    // is registered.
    g_epoch.fetch_add(1);
    pj_thread_t *thread;
    return pj_thread_register("main", g_mainDesc, &thread);
}

extern "C" void pjsub_thread_shutdown(void)
{
    g_epoch.fetch_add(1);
}

extern "C" pj_status_t pj_thread_register(const char *thread_name, pj_thread_desc desc, pj_thread_t **thread)
{
    PJ_ASSERT_RETURN(desc, PJ_EINVAL);
    pj_thread_t *record = reinterpret_cast<pj_thread_t*>(desc);
    InitRecord(record, thread_name);
    record->registered = 1;
    t_current = record;
    if (thread)
        *thread = record;
    return PJ_SUCCESS;
}

extern "C" pj_bool_t pj_thread_is_registered(void)
{
    // A registered record counts only if its thread was created here or the record belongs to the
    // current epoch.
    return t_current && t_current->registered && (t_current->created || t_current->epoch == g_epoch.load());
}

extern "C" pj_thread_t *pj_thread_this(void)
{
    pj_thread_t *current = t_current;
    if (current && (current->created || current->epoch == g_epoch.load()))
        return current;
    // Lenient: a thread that never registered gets a record on first use.
    pj_thread_t *record = reinterpret_cast<pj_thread_t*>(t_autoDesc);
    // The auto record is named with its own address and is not marked registered, so
    // pj_thread_is_registered stays false for it.
    InitRecord(record, "thr%p");
    t_current = record;
    return record;
}

extern "C" const char *pj_thread_get_name(pj_thread_t *thread)
{
    if (!thread)
        thread = pj_thread_this();
    return thread->obj_name;
}

extern "C" void *pj_thread_get_os_handle(pj_thread_t *thread)
{
    if (!thread)
        return nullptr;
    return &thread->thread;
}

extern "C" pj_status_t pj_thread_create(pj_pool_t *pool, const char *thread_name, pj_thread_proc *proc, void *arg,
                                        pj_size_t stack_size, unsigned flags, pj_thread_t **p_thread)
{
    PJ_UNUSED_ARG(stack_size);  // the OS default stack is kept (sanitizers need more than pjlib's 8 KB)
    PJ_ASSERT_RETURN(pool && proc && p_thread, PJ_EINVAL);

    pj_thread_t *thread = static_cast<pj_thread_t*>(pj_pool_zalloc(pool, sizeof(pj_thread_t)));
    if (!thread)
        return PJ_ENOMEM;
    SetName(thread, thread_name, thread);
    thread->proc = proc;
    thread->arg = arg;
    thread->created = 1;
    thread->registered = 1;
    thread->epoch = g_epoch.load();
    thread->suspended = (flags & PJ_THREAD_SUSPENDED) ? 1 : 0;
    pthread_mutex_init(&thread->suspend_mutex, nullptr);
    pthread_cond_init(&thread->suspend_cond, nullptr);

    int rc = pthread_create(&thread->thread, nullptr, ThreadMain, thread);
    if (rc != 0) {
        pthread_cond_destroy(&thread->suspend_cond);
        pthread_mutex_destroy(&thread->suspend_mutex);
        return PJ_STATUS_FROM_OS(rc);
    }
    *p_thread = thread;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_thread_resume(pj_thread_t *thread)
{
    PJ_ASSERT_RETURN(thread && thread->created, PJ_EINVAL);
    pthread_mutex_lock(&thread->suspend_mutex);
    thread->suspended = 0;
    pthread_cond_signal(&thread->suspend_cond);
    pthread_mutex_unlock(&thread->suspend_mutex);
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_thread_join(pj_thread_t *thread)
{
    PJ_ASSERT_RETURN(thread && thread->created, PJ_EINVAL);
    if (thread->joined)
        return PJ_SUCCESS;
    if (pthread_equal(thread->thread, pthread_self()))
        return PJ_EINVALIDOP;
    // A thread started suspended would never finish, so it is resumed before joining. ESRCH below
    // is treated as already gone.
    pj_thread_resume(thread);
    int rc = pthread_join(thread->thread, nullptr);
    if (rc != 0 && rc != ESRCH)
        return PJ_STATUS_FROM_OS(rc);
    thread->joined = 1;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_thread_destroy(pj_thread_t *thread)
{
    PJ_ASSERT_RETURN(thread, PJ_EINVAL);
    if (!thread->created)
        return PJ_SUCCESS;
    if (!thread->joined) {
        // Not joined: let it finish on its own. Its record and start-up primitives stay in the
        // pool (they own no OS resources on Linux) because the thread may still use them.
        pj_thread_resume(thread);
        // Detaching lets the OS reclaim the thread when it exits. Clearing created makes later
        // join and resume calls return PJ_EINVAL.
        pthread_detach(thread->thread);
        thread->joined = 1;
        thread->created = 0;
        return PJ_SUCCESS;
    }
    pthread_cond_destroy(&thread->suspend_cond);
    pthread_mutex_destroy(&thread->suspend_mutex);
    thread->created = 0;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_thread_sleep(unsigned msec)
{
    struct timespec ts;
    // Example: 1500 ms becomes 1 s and 500000000 ns. After an interruption, nanosleep leaves the
    // remaining time in ts and the loop sleeps again.
    ts.tv_sec = msec / 1000;
    ts.tv_nsec = (long)(msec % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
        if (errno != EINTR)
            return PJ_STATUS_FROM_OS(errno);
    }
    return PJ_SUCCESS;
}

extern "C" pj_uint32_t pj_getpid(void)
{
    return (pj_uint32_t)getpid();
}
