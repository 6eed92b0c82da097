/*
 * Copies C strings into fixed buffers with truncation. It builds object names by replacing the
 * first "%p" in a template with a pointer's printed address.
 */
#include "internal/objname.h"

#include <stdio.h>
#include <string>
#include <string.h>

extern "C" void pjsub_copy_cut(char *dst, pj_size_t size, const char *src)
{
    if (!dst || size == 0)
        return;
    pj_size_t n = src ? strlen(src) : 0;
    // Cuts to size - 1 so the terminator always fits; a null src yields an empty string.
    if (n >= size)
        n = size - 1;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

extern "C" void pjsub_format_obj_name(char *dst, pj_size_t size, const char *tmpl, const char *dflt,
                                      const void *ptr)
{
    if (!tmpl)
        tmpl = dflt;
    std::string name(tmpl ? tmpl : "");
    std::string::size_type pos = name.find("%p");
    if (pos != std::string::npos) {
        char addr[32];
        snprintf(addr, sizeof(addr), "%p", ptr);
        name.replace(pos, 2, addr);
    }
    pjsub_copy_cut(dst, size, name.c_str());
}
