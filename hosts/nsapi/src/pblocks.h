// The parameter blocks of nshost: entries in hsize lists, each list in the
// order of insertion.
#ifndef PBLOCKS_H
#define PBLOCKS_H

#include "nsapi.h"

pblock* pblock_create(int hsize);
void pblock_free(pblock* pb);
void ns_param_free(pb_param* pp);
char* ns_pblock_findval(const char* name, pblock* pb);
pb_param* ns_pblock_remove(const char* name, pblock* pb);
pb_param* ns_pblock_nvinsert(const char* name, const char* value, pblock* pb);
char* ns_pblock_pblock2str(pblock* pb, char* str);
void ns_system_free(void* p);

#endif
