// Symbol visibility for the deliverables: everything is hidden unless marked.
#ifndef PYXEXPORT_H
#define PYXEXPORT_H

#define PYX_EXPORT __attribute__((visibility("default")))
#define PYX_HIDDEN __attribute__((visibility("hidden")))

#ifdef __cplusplus
#define PYX_EXTERN_C extern "C"
#else
#define PYX_EXTERN_C
#endif

#endif
