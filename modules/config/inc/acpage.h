// The page engine of the administration module.
#ifndef ACPAGE_H
#define ACPAGE_H

#include <cstdio>

#include "httpd.h"

// The content handler "admin-parsed".
int ac_parsed_handler(request_rec* r);
struct ac_obj;
struct ac_state;
// Runs the tags of a template on r without the page start (no form data,
// no header), cfgdata over root and st; for the fuzz target.
int ac_run_page(request_rec* r, FILE* f, int noexec, ac_obj* root, ac_state* st);

#endif
