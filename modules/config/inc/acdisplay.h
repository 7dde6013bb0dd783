// What the display handlers and the page generators share.
#ifndef ACDISPLAY_H
#define ACDISPLAY_H

#include <string>
#include <vector>

#include "adminmod.h"

// The generators' handlers by display id; null for the others.
ac_field_handler ac_generator_handler(int id);

namespace acdisp {

enum Scope { LOCAL, GLOBAL, FIND };

// AC_E_BAD_DISP_ARG under op with the display argument and the field; -1.
int bad_arg(request_rec* r, const char* op, const ac_form_field* row);
std::vector<std::string> words(request_rec* r, const ac_form_field* row);
bool is_number(const std::string& w, long* v);
// The value as a script string literal's contents, and as HTML text.
const char* js(request_rec* r, const char* s);
const char* html(request_rec* r, const char* s);
const char* arg(const ac_obj* o, int i);
// The occurrences of a directive: LOCAL on the current container, GLOBAL
// anywhere, FIND the nearest; the last one only when last_only.
int occurrences(request_rec* r, ac_obj* root, ac_state* st, const char* name, Scope scope,
                bool last_only, std::vector<ac_obj*>* out);
// The nearest ServerRoot of the current container, "/apache" without one.
const char* server_root_of(request_rec* r, ac_obj* root, ac_state* st);
// Canonical, and joined to the server root when relative.
char* full_path(request_rec* r, const char* server_root, const char* name);

}  // namespace acdisp

#endif
