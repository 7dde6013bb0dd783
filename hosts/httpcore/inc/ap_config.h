// What every header of the HTTP server core shares: the export marks. The core
// is a program; modules resolve these functions from it when they are loaded.
#ifndef AP_CONFIG_H
#define AP_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define AP_EXTERN_C extern "C"
#define AP_BEGIN_DECLS extern "C" {
#define AP_END_DECLS }
#else
#define AP_EXTERN_C
#define AP_BEGIN_DECLS
#define AP_END_DECLS
#endif

#ifdef __cplusplus
#define AP_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define AP_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

#define API_EXPORT(type) __attribute__((visibility("default"))) type
#define API_EXPORT_NONSTD(type) __attribute__((visibility("default"))) type
#define API_VAR_EXPORT __attribute__((visibility("default")))
// A module record, found by its name when the module is loaded (names of
// variables at file scope are not decorated in C++ either).
#define MODULE_VAR_EXPORT __attribute__((visibility("default")))

#endif
