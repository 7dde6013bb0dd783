/* The toolkit system library: the one heap, the lock object and the version
   text, under their undecorated C names. Only pyxcore's start-up and the
   version lister use this header; everything else calls pyxcore's wrappers. */
#ifndef PYXSYS_H
#define PYXSYS_H

#ifdef __cplusplus
/* A namespace keeps these apart from pyxcore's decorated wrappers of the
   same names; the exported symbols are the plain C names. */
namespace pyxbase {
extern "C" {
#endif

void* pyx_malloc(unsigned size, void* context);
void* pyx_calloc(unsigned count, unsigned size, void* context);
void* pyx_realloc(void* p, unsigned size, void* context);
void pyx_free(void* p, void* context);
char* pyx_strdup(const char* text, void* context);
int pyx_src_create(void** lock, void* context);
int pyx_src_lock(void* lock, void* context);
int pyx_src_unlock(void* lock, void* context);
int pyx_src_destroy(void* lock, void* context);
const char* pyx_version(void* context);

extern const char pyxsys_SCCSInfo[];
extern const char pyxsys_Copyright[];

#ifdef __cplusplus
}
}
#endif

#endif
