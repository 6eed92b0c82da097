/* Status codes of the base library and the text lookup for every registered range. */
#ifndef __PJ_ERRNO_H__
#define __PJ_ERRNO_H__

#include <pj/types.h>

PJ_BEGIN_DECL

#define PJ_ERRNO_START          20000
#define PJ_ERRNO_SPACE_SIZE     50000
#define PJ_ERRNO_START_STATUS   (PJ_ERRNO_START + PJ_ERRNO_SPACE_SIZE)         /* 70000 */
#define PJ_ERRNO_START_SYS      (PJ_ERRNO_START_STATUS + PJ_ERRNO_SPACE_SIZE)  /* 120000 */
#define PJ_ERRNO_START_USER     (PJ_ERRNO_START_SYS + PJ_ERRNO_SPACE_SIZE)     /* 170000 */

#define PJ_EUNKNOWN         (PJ_ERRNO_START_STATUS + 1)
#define PJ_EPENDING         (PJ_ERRNO_START_STATUS + 2)
#define PJ_ETOOMANYCONN     (PJ_ERRNO_START_STATUS + 3)
#define PJ_EINVAL           (PJ_ERRNO_START_STATUS + 4)
#define PJ_ENAMETOOLONG     (PJ_ERRNO_START_STATUS + 5)
#define PJ_ENOTFOUND        (PJ_ERRNO_START_STATUS + 6)
#define PJ_ENOMEM           (PJ_ERRNO_START_STATUS + 7)
#define PJ_EBUG             (PJ_ERRNO_START_STATUS + 8)
#define PJ_ETIMEDOUT        (PJ_ERRNO_START_STATUS + 9)
#define PJ_ETOOMANY         (PJ_ERRNO_START_STATUS + 10)
#define PJ_EBUSY            (PJ_ERRNO_START_STATUS + 11)
#define PJ_ENOTSUP          (PJ_ERRNO_START_STATUS + 12)
#define PJ_EINVALIDOP       (PJ_ERRNO_START_STATUS + 13)
#define PJ_ECANCELLED       (PJ_ERRNO_START_STATUS + 14)
#define PJ_EEXISTS          (PJ_ERRNO_START_STATUS + 15)
#define PJ_EEOF             (PJ_ERRNO_START_STATUS + 16)
#define PJ_ETOOBIG          (PJ_ERRNO_START_STATUS + 17)
#define PJ_ERESOLVE         (PJ_ERRNO_START_STATUS + 18)
#define PJ_ETOOSMALL        (PJ_ERRNO_START_STATUS + 19)
#define PJ_EIGNORED         (PJ_ERRNO_START_STATUS + 20)
#define PJ_EIPV6NOTSUP      (PJ_ERRNO_START_STATUS + 21)
#define PJ_EAFNOTSUP        (PJ_ERRNO_START_STATUS + 22)
#define PJ_EGONE            (PJ_ERRNO_START_STATUS + 23)
#define PJ_ESOCKETSTOP      (PJ_ERRNO_START_STATUS + 24)

/* OS error numbers map into their own space; 0 stays success. */
#define PJ_STATUS_FROM_OS(e)  ((e) == 0 ? PJ_SUCCESS : (e) + PJ_ERRNO_START_SYS)
#define PJ_STATUS_TO_OS(e)    ((e) == 0 ? 0 : (e) - PJ_ERRNO_START_SYS)
#define PJ_RETURN_OS_ERROR(oserr)  return ((oserr) ? PJ_STATUS_FROM_OS(oserr) : -1)

/* Text of a status code, cut to bufsize-1 bytes and NUL-terminated; the result points into buf. */
PJ_DECL(pj_str_t) pj_strerror(pj_status_t statcode, char *buf, pj_size_t bufsize);

/* Text provider for a range at or above PJ_ERRNO_START_USER. */
typedef pj_str_t (*pj_error_callback)(pj_status_t e, char *msg, pj_size_t max);

/* PJ_EEXISTS for a range below PJ_ERRNO_START_USER or overlapping another one;
 * registering the identical range and handler again succeeds. */
PJ_DECL(pj_status_t) pj_register_strerror(pj_status_t start, pj_status_t space, pj_error_callback f);

PJ_DECL(pj_status_t) pj_get_os_error(void);
PJ_DECL(void) pj_set_os_error(pj_status_t code);
PJ_DECL(pj_status_t) pj_get_netos_error(void);
PJ_DECL(void) pj_set_netos_error(pj_status_t code);

/* Log "title: <error text>" with the given sender at the given level. */
#define PJ_PERROR(level, arg)  do { if ((level) <= pj_log_get_level()) pj_perror_wrapper_##level(arg); } while (0)

PJ_DECL(void) pj_perror(int log_level, const char *sender, pj_status_t status, const char *title_fmt, ...);
PJ_DECL(void) pj_perror_1(const char *sender, pj_status_t status, const char *title_fmt, ...);
PJ_DECL(void) pj_perror_2(const char *sender, pj_status_t status, const char *title_fmt, ...);
PJ_DECL(void) pj_perror_3(const char *sender, pj_status_t status, const char *title_fmt, ...);
PJ_DECL(void) pj_perror_4(const char *sender, pj_status_t status, const char *title_fmt, ...);
PJ_DECL(void) pj_perror_5(const char *sender, pj_status_t status, const char *title_fmt, ...);
PJ_DECL(void) pj_perror_6(const char *sender, pj_status_t status, const char *title_fmt, ...);

#define pj_perror_wrapper_1(arg) pj_perror_1 arg
#define pj_perror_wrapper_2(arg) pj_perror_2 arg
#define pj_perror_wrapper_3(arg) pj_perror_3 arg
#define pj_perror_wrapper_4(arg) pj_perror_4 arg
#if PJ_LOG_MAX_LEVEL >= 5
#  define pj_perror_wrapper_5(arg) pj_perror_5 arg
#else
#  define pj_perror_wrapper_5(arg)
#endif
#if PJ_LOG_MAX_LEVEL >= 6
#  define pj_perror_wrapper_6(arg) pj_perror_6 arg
#else
#  define pj_perror_wrapper_6(arg)
#endif

PJ_END_DECL

#include <pj/log.h>

#endif /* __PJ_ERRNO_H__ */
