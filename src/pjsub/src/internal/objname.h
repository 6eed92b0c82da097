/* Object names: a "%p" in the template is replaced by the object's address. */
#ifndef PJSUB_INTERNAL_OBJNAME_H
#define PJSUB_INTERNAL_OBJNAME_H

#include <pj/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the name into dst (cut to size-1, NUL-terminated); tmpl NULL uses dflt. */
void pjsub_format_obj_name(char *dst, pj_size_t size, const char *tmpl, const char *dflt, const void *ptr);
/* Copy src cut to size-1 bytes, NUL-terminated. */
void pjsub_copy_cut(char *dst, pj_size_t size, const char *src);

#ifdef __cplusplus
}
#endif

#endif /* PJSUB_INTERNAL_OBJNAME_H */
