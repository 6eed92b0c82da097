/* Error-text tables: every text the subset owns ends with its symbol in parentheses. */
#ifndef PJSUB_INTERNAL_ERRTEXT_H
#define PJSUB_INTERNAL_ERRTEXT_H

#include <pj/types.h>

typedef struct pjsub_err_entry {
    pj_status_t code;
    const char *symbol;
    const char *text;
} pjsub_err_entry;

#define PJSUB_ERR_ENTRY(sym, text) { sym, #sym, text }

#ifdef __cplusplus
extern "C" {
#endif

/* Writes "<text> (<symbol>)" for a known code, else unknown_fmt with the code (one %d).
 * Cut to bufsize-1 and NUL-terminated. */
pj_str_t pjsub_err_lookup(const pjsub_err_entry *table, pj_size_t count, pj_status_t code,
                          const char *unknown_fmt, char *buf, pj_size_t bufsize);

#ifdef __cplusplus
}
#endif

#endif /* PJSUB_INTERNAL_ERRTEXT_H */
