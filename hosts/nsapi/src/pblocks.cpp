#include "pblocks.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

unsigned bucket(const char* name, int hsize) {
    unsigned h = 0;
    for (const char* p = name; *p; ++p) h = h * 31 + static_cast<unsigned char>(*p);
    return h % static_cast<unsigned>(hsize);
}

}  // namespace

pblock* pblock_create(int hsize) {
    pblock* pb = static_cast<pblock*>(std::calloc(1, sizeof(pblock)));
    pb->hsize = hsize;
    pb->ht = static_cast<pb_entry**>(std::calloc(static_cast<size_t>(hsize), sizeof(pb_entry*)));
    return pb;
}

void ns_param_free(pb_param* pp) {
    if (!pp)
        return;
    std::free(pp->name);
    std::free(pp->value);
    std::free(pp);
}

void pblock_free(pblock* pb) {
    if (!pb)
        return;
    for (int i = 0; i < pb->hsize; ++i)
        for (pb_entry* e = pb->ht[i]; e;) {
            pb_entry* next = e->next;
            ns_param_free(e->param);
            std::free(e);
            e = next;
        }
    std::free(pb->ht);
    std::free(pb);
}

char* ns_pblock_findval(const char* name, pblock* pb) {
    if (!name || !pb)
        return nullptr;
    for (pb_entry* e = pb->ht[bucket(name, pb->hsize)]; e; e = e->next)
        if (std::strcmp(e->param->name, name) == 0)
            return e->param->value;
    return nullptr;
}

pb_param* ns_pblock_remove(const char* name, pblock* pb) {
    if (!name || !pb)
        return nullptr;
    for (pb_entry** at = &pb->ht[bucket(name, pb->hsize)]; *at; at = &(*at)->next)
        if (std::strcmp((*at)->param->name, name) == 0) {
            pb_entry* e = *at;
            *at = e->next;
            pb_param* p = e->param;
            std::free(e);
            return p;
        }
    return nullptr;
}

pb_param* ns_pblock_nvinsert(const char* name, const char* value, pblock* pb) {
    if (!name || !pb)
        return nullptr;
    pb_param* p = static_cast<pb_param*>(std::malloc(sizeof(pb_param)));
    p->name = strdup(name);
    p->value = strdup(value ? value : "");
    pb_entry* e = static_cast<pb_entry*>(std::calloc(1, sizeof(pb_entry)));
    e->param = p;
    pb_entry** at = &pb->ht[bucket(name, pb->hsize)];
    while (*at) at = &(*at)->next;
    *at = e;
    return p;
}

char* ns_pblock_pblock2str(pblock* pb, char* str) {
    std::string out = str ? str : "";
    for (int i = 0; pb && i < pb->hsize; ++i)
        for (pb_entry* e = pb->ht[i]; e; e = e->next)
            out += (out.empty() ? "" : " ") + std::string(e->param->name) + "=\"" +
                   e->param->value + "\"";
    std::free(str);
    return strdup(out.c_str());
}

void ns_system_free(void* p) {
    std::free(p);
}

