// Pools, arrays and tables.
#include "alloc.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// Under AddressSanitizer every piece is followed by poisoned bytes, so that
// a write past what was asked for is caught inside a pool block too.
#if defined(__SANITIZE_ADDRESS__)
#define HTTPCORE_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HTTPCORE_POOL_ASAN 1
#endif
#endif
#ifdef HTTPCORE_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(a, n) ASAN_POISON_MEMORY_REGION(a, n)
#define POOL_UNPOISON(a, n) ASAN_UNPOISON_MEMORY_REGION(a, n)
constexpr size_t kRedZone = 16;
#else
#define POOL_POISON(a, n) ((void)(a), (void)(n))
#define POOL_UNPOISON(a, n) ((void)(a), (void)(n))
constexpr size_t kRedZone = 0;
#endif

struct pool {
    struct Block {
        Block* next;
        size_t size;
        size_t used;
        alignas(16) char bytes[1];
    };
    struct Cleanup {
        Cleanup* next;
        void* data;
        void (*plain)(void*);
    };
    pool* parent = nullptr;
    pool* first_child = nullptr;
    pool* next_sibling = nullptr;
    pool* prev_sibling = nullptr;
    Block* blocks = nullptr;
    Cleanup* cleanups = nullptr;
};

namespace {

constexpr size_t kBlockSize = 8192;
// Sub-pools of one parent are made and destroyed by different threads (a
// connection's pool under the configuration pool).
std::mutex g_tree;

void free_blocks(pool* p) {
    while (p->blocks) {
        pool::Block* b = p->blocks;
        p->blocks = b->next;
        POOL_UNPOISON(b->bytes, b->size);
        std::free(b);
    }
}

void run_cleanups(pool* p) {
    while (p->cleanups) {
        pool::Cleanup* c = p->cleanups;
        p->cleanups = c->next;
        if (c->plain)
            c->plain(c->data);
    }
}

void unlink_child(pool* p) {
    std::lock_guard<std::mutex> guard(g_tree);
    if (!p->parent)
        return;
    if (p->prev_sibling)
        p->prev_sibling->next_sibling = p->next_sibling;
    else
        p->parent->first_child = p->next_sibling;
    if (p->next_sibling)
        p->next_sibling->prev_sibling = p->prev_sibling;
    p->parent = nullptr;
}

pool* take_first_child(pool* p) {
    std::lock_guard<std::mutex> guard(g_tree);
    return p->first_child;
}

}  // namespace

extern "C" {

API_EXPORT(pool*) ap_make_sub_pool(pool* parent) {
    pool* p = new (std::nothrow) pool;
    if (!p)
        std::abort();
    if (parent) {
        std::lock_guard<std::mutex> guard(g_tree);
        p->parent = parent;
        p->next_sibling = parent->first_child;
        if (parent->first_child)
            parent->first_child->prev_sibling = p;
        parent->first_child = p;
    }
    return p;
}

API_EXPORT(void) ap_clear_pool(pool* p) {
    while (pool* c = take_first_child(p)) ap_destroy_pool(c);
    run_cleanups(p);
    free_blocks(p);
}

API_EXPORT(void) ap_destroy_pool(pool* p) {
    if (!p)
        return;
    ap_clear_pool(p);
    unlink_child(p);
    delete p;
}

API_EXPORT(void*) ap_palloc(pool* p, int size) {
    size_t asked = static_cast<size_t>(size < 0 ? 0 : size);
    size_t n = ((asked + 15) & ~size_t(15)) + kRedZone;
    pool::Block* b = p->blocks;
    if (!b || b->size - b->used < n) {
        size_t want = n > kBlockSize / 2 ? n : kBlockSize;
        b = static_cast<pool::Block*>(std::malloc(sizeof(pool::Block) + want));
        if (!b)
            std::abort();
        b->size = want;
        b->used = 0;
        POOL_POISON(b->bytes, want);
        // A large piece gets a block of its own, behind the current one.
        if (want == n && p->blocks) {
            b->next = p->blocks->next;
            p->blocks->next = b;
        } else {
            b->next = p->blocks;
            p->blocks = b;
        }
    }
    void* r = b->bytes + b->used;
    b->used += n;
    POOL_UNPOISON(r, asked);
    return r;
}

API_EXPORT(void*) ap_pcalloc(pool* p, int size) {
    void* r = ap_palloc(p, size);
    std::memset(r, 0, static_cast<size_t>(size < 0 ? 0 : size));
    return r;
}

API_EXPORT(char*) ap_pstrdup(pool* p, const char* s) {
    if (!s)
        return nullptr;
    size_t n = std::strlen(s);
    char* r = static_cast<char*>(ap_palloc(p, static_cast<int>(n + 1)));
    std::memcpy(r, s, n + 1);
    return r;
}

API_EXPORT(char*) ap_pstrndup(pool* p, const char* s, int n) {
    if (!s)
        return nullptr;
    size_t len = strnlen(s, static_cast<size_t>(n < 0 ? 0 : n));
    char* r = static_cast<char*>(ap_palloc(p, static_cast<int>(len + 1)));
    std::memcpy(r, s, len);
    r[len] = '\0';
    return r;
}

API_EXPORT_NONSTD(char*) ap_pstrcat(pool* p, ...) {
    va_list ap;
    va_start(ap, p);
    size_t len = 0;
    while (const char* s = va_arg(ap, const char*)) len += std::strlen(s);
    va_end(ap);
    char* r = static_cast<char*>(ap_palloc(p, static_cast<int>(len + 1)));
    char* at = r;
    va_start(ap, p);
    while (const char* s = va_arg(ap, const char*)) {
        size_t n = std::strlen(s);
        std::memcpy(at, s, n);
        at += n;
    }
    va_end(ap);
    *at = '\0';
    return r;
}

API_EXPORT_NONSTD(char*) ap_psprintf(pool* p, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    // Most texts are short: formatted once into the stack, copied once.
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    char* r = static_cast<char*>(ap_palloc(p, n < 0 ? 1 : n + 1));
    if (n < 0)
        r[0] = '\0';
    else if (static_cast<size_t>(n) < sizeof small)
        std::memcpy(r, small, static_cast<size_t>(n) + 1);
    else
        std::vsnprintf(r, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    return r;
}

API_EXPORT(void)
ap_register_cleanup(pool* p, void* data, void (*plain_cleanup)(void*), void (*)(void*)) {
    auto* c = static_cast<pool::Cleanup*>(ap_palloc(p, sizeof(pool::Cleanup)));
    c->data = data;
    c->plain = plain_cleanup;
    c->next = p->cleanups;
    p->cleanups = c;
}

API_EXPORT(void) ap_kill_cleanup(pool* p, void* data, void (*plain_cleanup)(void*)) {
    for (pool::Cleanup** at = &p->cleanups; *at; at = &(*at)->next) {
        if ((*at)->data == data && (*at)->plain == plain_cleanup) {
            *at = (*at)->next;
            return;
        }
    }
}

API_EXPORT(void) ap_run_cleanup(pool* p, void* data, void (*cleanup)(void*)) {
    ap_kill_cleanup(p, data, cleanup);
    cleanup(data);
}

API_EXPORT_NONSTD(void) ap_null_cleanup(void*) {}

API_EXPORT(array_header*) ap_make_array(pool* p, int nelts, int elt_size) {
    auto* a = static_cast<array_header*>(ap_palloc(p, sizeof(array_header)));
    if (nelts < 1)
        nelts = 1;
    a->pool = p;
    a->elt_size = elt_size;
    a->nelts = 0;
    a->nalloc = nelts;
    a->elts = static_cast<char*>(ap_pcalloc(p, nelts * elt_size));
    return a;
}

API_EXPORT(void*) ap_push_array(array_header* a) {
    if (a->nelts == a->nalloc) {
        int grown = a->nalloc * 2;
        char* e = static_cast<char*>(ap_pcalloc(a->pool, grown * a->elt_size));
        std::memcpy(e, a->elts, static_cast<size_t>(a->nalloc) * a->elt_size);
        a->elts = e;
        a->nalloc = grown;
    }
    return a->elts + static_cast<size_t>(a->elt_size) * a->nelts++;
}

API_EXPORT(array_header*) ap_copy_array(pool* p, const array_header* arr) {
    array_header* a = ap_make_array(p, arr->nalloc, arr->elt_size);
    std::memcpy(a->elts, arr->elts, static_cast<size_t>(arr->nelts) * arr->elt_size);
    a->nelts = arr->nelts;
    return a;
}

API_EXPORT(void) ap_array_cat(array_header* dst, const array_header* src) {
    for (int i = 0; i < src->nelts; ++i)
        std::memcpy(ap_push_array(dst), src->elts + static_cast<size_t>(i) * src->elt_size,
                    src->elt_size);
}

API_EXPORT(array_header*)
ap_append_arrays(pool* p, const array_header* first, const array_header* second) {
    array_header* a = ap_copy_array(p, first);
    ap_array_cat(a, second);
    return a;
}

struct table {
    array_header a;
};

API_EXPORT(table*) ap_make_table(pool* p, int nelts) {
    return reinterpret_cast<table*>(ap_make_array(p, nelts, sizeof(table_entry)));
}

API_EXPORT(table*) ap_copy_table(pool* p, const table* t) {
    return reinterpret_cast<table*>(ap_copy_array(p, &t->a));
}

API_EXPORT(void) ap_clear_table(table* t) {
    t->a.nelts = 0;
}

API_EXPORT(const array_header*) ap_table_elts(const table* t) {
    return &t->a;
}

API_EXPORT(int) ap_is_empty_table(const table* t) {
    return !t || t->a.nelts == 0;
}

API_EXPORT(const char*) ap_table_get(const table* t, const char* key) {
    if (!t || !key)
        return nullptr;
    auto* e = reinterpret_cast<const table_entry*>(t->a.elts);
    for (int i = 0; i < t->a.nelts; ++i)
        if (e[i].key && strcasecmp(e[i].key, key) == 0)
            return e[i].val;
    return nullptr;
}

namespace {

table_entry* entries(table* t) {
    return reinterpret_cast<table_entry*>(t->a.elts);
}

// Sets the first entry of key and drops the others; answers whether there was one.
bool replace(table* t, const char* key, char* val) {
    table_entry* e = entries(t);
    bool done = false;
    int out = 0;
    for (int i = 0; i < t->a.nelts; ++i) {
        if (strcasecmp(e[i].key, key) == 0) {
            if (done)
                continue;
            e[i].val = val;
            done = true;
        }
        e[out++] = e[i];
    }
    t->a.nelts = out;
    return done;
}

void append(table* t, char* key, char* val) {
    auto* e = static_cast<table_entry*>(ap_push_array(&t->a));
    e->key = key;
    e->val = val;
}

}  // namespace

API_EXPORT(void) ap_table_set(table* t, const char* key, const char* val) {
    char* v = ap_pstrdup(t->a.pool, val);
    if (!replace(t, key, v))
        append(t, ap_pstrdup(t->a.pool, key), v);
}

API_EXPORT(void) ap_table_setn(table* t, const char* key, const char* val) {
    if (!replace(t, key, const_cast<char*>(val)))
        append(t, const_cast<char*>(key), const_cast<char*>(val));
}

API_EXPORT(void) ap_table_unset(table* t, const char* key) {
    table_entry* e = entries(t);
    int out = 0;
    for (int i = 0; i < t->a.nelts; ++i)
        if (strcasecmp(e[i].key, key) != 0)
            e[out++] = e[i];
    t->a.nelts = out;
}

API_EXPORT(void) ap_table_mergen(table* t, const char* key, const char* val) {
    table_entry* e = entries(t);
    for (int i = 0; i < t->a.nelts; ++i) {
        if (strcasecmp(e[i].key, key) == 0) {
            e[i].val = e[i].val ? ap_pstrcat(t->a.pool, e[i].val, ", ", val, nullptr)
                                : const_cast<char*>(val);
            return;
        }
    }
    append(t, const_cast<char*>(key), const_cast<char*>(val));
}

API_EXPORT(void) ap_table_merge(table* t, const char* key, const char* val) {
    ap_table_mergen(t, ap_pstrdup(t->a.pool, key), ap_pstrdup(t->a.pool, val));
}

API_EXPORT(void) ap_table_add(table* t, const char* key, const char* val) {
    append(t, ap_pstrdup(t->a.pool, key), ap_pstrdup(t->a.pool, val));
}

API_EXPORT(void) ap_table_addn(table* t, const char* key, const char* val) {
    append(t, const_cast<char*>(key), const_cast<char*>(val));
}

API_EXPORT(table*) ap_overlay_tables(pool* p, const table* overlay, const table* base) {
    return reinterpret_cast<table*>(ap_append_arrays(p, &overlay->a, &base->a));
}

API_EXPORT_NONSTD(void)
ap_table_do(int (*comp)(void*, const char*, const char*), void* rec, const table* t, ...) {
    va_list ap;
    va_start(ap, t);
    const char* first = va_arg(ap, const char*);
    auto* e = reinterpret_cast<const table_entry*>(t->a.elts);
    if (!first) {
        for (int i = 0; i < t->a.nelts; ++i)
            if (!comp(rec, e[i].key, e[i].val))
                break;
    } else {
        for (const char* key = first; key; key = va_arg(ap, const char*)) {
            bool go = true;
            for (int i = 0; i < t->a.nelts && go; ++i)
                if (strcasecmp(e[i].key, key) == 0)
                    go = comp(rec, e[i].key, e[i].val) != 0;
            if (!go)
                break;
        }
    }
    va_end(ap);
}

}  // extern "C"
