/*
 * Gives wall-clock time, local-time decoding and zone shifts from CLOCK_REALTIME and localtime_r.
 * Tick counts and timestamps come from CLOCK_MONOTONIC in nanoseconds. The pj_elapsed_* helpers
 * turn the difference of two timestamps into various units.
 */
#include <pj/os.h>
#include <pj/assert.h>
#include <pj/errno.h>

#include <errno.h>
#include <time.h>

namespace {

pj_uint64_t MonotonicNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The whole monotonic reading in nanoseconds, from an unspecified starting point.
    return (pj_uint64_t)ts.tv_sec * 1000000000ULL + (pj_uint64_t)ts.tv_nsec;
}

pj_uint64_t Diff(const pj_timestamp *start, const pj_timestamp *stop)
{
    // A stop earlier than start gives zero rather than a wrapped huge value.
    return stop->u64 >= start->u64 ? stop->u64 - start->u64 : 0;
}

} // namespace

extern "C" pj_status_t pj_gettimeofday(pj_time_val *tv)
{
    PJ_ASSERT_RETURN(tv, PJ_EINVAL);
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return PJ_STATUS_FROM_OS(errno);
    tv->sec = (long)ts.tv_sec;
    // Nanoseconds are truncated to milliseconds; for example, 123456789 ns gives 123.
    tv->msec = ts.tv_nsec / 1000000;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_time_decode(const pj_time_val *tv, pj_parsed_time *pt)
{
    PJ_ASSERT_RETURN(tv && pt, PJ_EINVAL);
    time_t t = (time_t)tv->sec;
    struct tm local;
    if (!localtime_r(&t, &local))
        return PJ_EINVAL;
    pt->year = local.tm_year + 1900;
    // The month stays 0-based; the log prefix adds 1 when printing it.
    pt->mon = local.tm_mon;
    pt->day = local.tm_mday;
    pt->hour = local.tm_hour;
    pt->min = local.tm_min;
    pt->sec = local.tm_sec;
    pt->wday = local.tm_wday;
    pt->msec = (int)tv->msec;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_time_local_to_gmt(pj_time_val *tv)
{
    PJ_ASSERT_RETURN(tv, PJ_EINVAL);
    time_t t = (time_t)tv->sec;
    struct tm local;
    localtime_r(&t, &local);
    // tm_gmtoff is seconds east of UTC. At UTC+2 it is 7200, so subtracting it turns local seconds
    // into UTC.
    tv->sec -= local.tm_gmtoff;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_time_gmt_to_local(pj_time_val *tv)
{
    PJ_ASSERT_RETURN(tv, PJ_EINVAL);
    time_t t = (time_t)tv->sec;
    struct tm local;
    localtime_r(&t, &local);
    tv->sec += local.tm_gmtoff;
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_gettickcount(pj_time_val *tv)
{
    PJ_ASSERT_RETURN(tv, PJ_EINVAL);
    pj_uint64_t ms = MonotonicNs() / 1000000ULL;
    tv->sec = (long)(ms / 1000);
    tv->msec = (long)(ms % 1000);
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_get_timestamp(pj_timestamp *ts)
{
    PJ_ASSERT_RETURN(ts, PJ_EINVAL);
    ts->u64 = MonotonicNs();
    return PJ_SUCCESS;
}

extern "C" pj_status_t pj_get_timestamp_freq(pj_timestamp *freq)
{
    PJ_ASSERT_RETURN(freq, PJ_EINVAL);
    // Timestamps count nanoseconds, so the frequency is 10^9 per second and pj_elapsed_cycle also
    // returns nanoseconds.
    freq->u64 = 1000000000ULL;
    return PJ_SUCCESS;
}

extern "C" pj_time_val pj_elapsed_time(const pj_timestamp *start, const pj_timestamp *stop)
{
    pj_uint64_t ms = Diff(start, stop) / 1000000ULL;
    pj_time_val tv;
    tv.sec = (long)(ms / 1000);
    tv.msec = (long)(ms % 1000);
    return tv;
}

extern "C" pj_uint32_t pj_elapsed_msec(const pj_timestamp *start, const pj_timestamp *stop)
{
    // Milliseconds are truncated to 32 bits here; pj_elapsed_msec64 keeps the full width.
    return (pj_uint32_t)(Diff(start, stop) / 1000000ULL);
}

extern "C" pj_uint64_t pj_elapsed_msec64(const pj_timestamp *start, const pj_timestamp *stop)
{
    return Diff(start, stop) / 1000000ULL;
}

extern "C" pj_uint32_t pj_elapsed_usec(const pj_timestamp *start, const pj_timestamp *stop)
{
    return (pj_uint32_t)(Diff(start, stop) / 1000ULL);
}

extern "C" pj_uint32_t pj_elapsed_nanosec(const pj_timestamp *start, const pj_timestamp *stop)
{
    // Only the low 32 bits are kept, so spans beyond about 4.29 seconds wrap around.
    return (pj_uint32_t)Diff(start, stop);
}

extern "C" pj_uint32_t pj_elapsed_cycle(const pj_timestamp *start, const pj_timestamp *stop)
{
    return (pj_uint32_t)Diff(start, stop);
}
