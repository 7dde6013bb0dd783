// The system function table: the ten exports of the system library, in this
// order, through which the memory, lock and version wrappers call.
#ifndef PYXSYSTABLE_H
#define PYXSYSTABLE_H

struct PYXSystemFunctionTable {
    void* (*malloc)(unsigned, void*);
    void* (*calloc)(unsigned, unsigned, void*);
    void* (*realloc)(void*, unsigned, void*);
    void (*free)(void*, void*);
    char* (*strdup)(const char*, void*);
    int (*src_create)(void**, void*);
    int (*src_lock)(void*, void*);
    int (*src_unlock)(void*, void*);
    int (*src_destroy)(void*, void*);
    const char* (*version)(void*);
};

extern PYXSystemFunctionTable g_pyxSystemTable;

// Start-up: (re)fills the table from the system library's exports.
void pyx_fill_system_table();

#endif
